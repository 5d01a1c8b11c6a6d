# A virtual X server of the caller's own, for what opens windows (the editor tests, the editor's
# picture), never the caller's display. Sourced, not run; the caller stops it with
# zorvek_stop_virtual_display, which it should also trap on EXIT.

zorvek_xvfb_pid=""

# Starts the server and exports DISPLAY. Its log and the atom helper go into work_folder.
# -noreset keeps the server and the atoms created below alive whenever its last client leaves (the
# parallel tests come and go). The server takes a free display number itself and reports it once it
# accepts connections.
zorvek_start_virtual_display()
{
    local work_folder="$1"
    local display_file
    local log="$work_folder/xvfb.log"
    mkdir -p "$work_folder"
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp \
        3>"$display_file" </dev/null >"$log" 2>&1 &
    zorvek_xvfb_pid=$!
    # The number arrives as one line; a missing line end means it is still being written.
    for _ in $(seq 300); do
        [ -s "$display_file" ] && [ -z "$(tail -c 1 "$display_file")" ] && break
        kill -0 "$zorvek_xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    local display_number
    display_number="$(tr -dc '0-9' <"$display_file")"
    rm -f "$display_file"
    if [ -z "$display_number" ]; then
        echo "Xvfb did not start:"
        cat "$log"
        return 1
    fi
    export DISPLAY=":$display_number"
    # It runs no window manager: the atoms JUCE expects from one are created first.
    gcc -O1 -o "$work_folder/x11_atoms" "$ZORVEK_ROOT/tools/setup/x11_atoms.c" -lX11
    "$work_folder/x11_atoms"
}

zorvek_stop_virtual_display()
{
    if [ -n "$zorvek_xvfb_pid" ]; then
        kill "$zorvek_xvfb_pid" 2>/dev/null || true
        wait "$zorvek_xvfb_pid" 2>/dev/null || true
        zorvek_xvfb_pid=""
    fi
}
