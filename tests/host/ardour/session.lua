-- Drives a headless Ardour for the Ardour stage:
--   ardour7-lua session.lua create <session folder> <output folder>
--   ardour7-lua session.lua reopen <session folder> <output folder>
-- create makes a 44.1 kHz session (so the latency includes the resamplers') with one stereo
-- track, bounces the known signal into a region on it, inserts Zorvek before the fader, sets its
-- parameters through Ardour, renders the track through it and saves. reopen loads that session
-- and renders again. Ardour's bounce compensates the latency Zorvek reports.
--
-- Each run writes <mode>.f32 (the render: raw little-endian float32, one channel after the
-- other) and <mode>.txt (rate, frames, the latency Ardour compensates for Zorvek, and each
-- parameter as Ardour reads it back); create also writes known.f32, the input. Any failure is a
-- Lua error, which ends ardour7-lua with status 1.

local mode, session_folder, output_folder = arg[1], arg[2], arg[3]
assert (mode == "create" or mode == "reopen", "usage: session.lua create|reopen <session> <output>")

local session_name = "zorvek"
local track_name = "Zorvek"
local sample_rate = 44100
local frames = 3 * sample_rate

-- Normalised values, as a VST3 host sets them.
local parameters = {
	{ "Rate", 0.7 },
	{ "Wave", 0.3 },
	{ "Depth", 0.8 },
	{ "Buffered Bypass", 1 },
	{ "Calibration Source", 1 },
	{ "Calibration Level", 0.6 },
}

local function path (name)
	return ARDOUR.LuaAPI.build_filename (output_folder, name)
end

local function write_region (region, file_name)
	local readable = region:to_audioregion ():to_readable ()
	assert (readable:readable_length () == frames, "region of the wrong length")
	local chunk = 8192
	local memory = ARDOUR.DSP.DspShm (chunk)
	local file = assert (io.open (path (file_name), "wb"))
	for channel = 0, readable:n_channels () - 1 do
		local position = 0
		while position < frames do
			local count = readable:read (memory:to_float (0), position, math.min (chunk, frames - position), channel)
			assert (count > 0, "short read")
			local samples = memory:to_float (0):array ()
			local packed = {}
			for i = 1, count do
				packed[i] = string.pack ("<f", samples[i])
			end
			file:write (table.concat (packed))
			position = position + count
		end
	end
	file:close ()
end

-- The index of each parameter among the plug-in's inputs, by name.
local function input_indices (processor)
	local plugin = processor:to_plugininsert ():plugin (0)
	local indices, input = {}, 0
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (i) then
			indices[plugin:parameter_label (i)] = input
			input = input + 1
		end
	end
	return indices
end

local function render (track, zorvek)
	local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), zorvek, true, mode)
	assert (not region:isnil (), "bounce failed")
	write_region (region, mode .. ".f32")

	local info = assert (io.open (path (mode .. ".txt"), "w"))
	info:write (string.format ("rate %d\nframes %d\nlatency %d\n", sample_rate, frames, zorvek:signal_latency ()))
	local indices = input_indices (zorvek)
	for _, parameter in ipairs (parameters) do
		local index = assert (indices[parameter[1]], "no parameter " .. parameter[1])
		local value = ARDOUR.LuaAPI.get_processor_param (zorvek, index, true)
		info:write (string.format ("parameter %s=%.9g\n", parameter[1], value))
	end
	info:close ()
end

local function find_zorvek (track)
	local i = 0
	repeat
		local processor = track:nth_plugin (i)
		if not processor:isnil () and processor:name () == "Zorvek" then
			return processor
		end
		i = i + 1
	until processor:isnil ()
	error ("no Zorvek on the track")
end

if mode == "create" then
	assert (create_session (session_folder, session_name, sample_rate), "cannot create a session (no audio backend?)")
	print ("audio backend: " .. AudioEngine:current_backend_name ())
	-- front () hands out the list's own element: the list must outlive the track.
	local tracks = Session:new_audio_track (2, 2, nil, 1, track_name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()

	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zorvek Known Signal")
	assert (not generator:isnil (), "no known-signal generator")
	assert (track:add_processor_by_index (generator, 0, nil, true))
	local known = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), generator, true, "known")
	assert (not known:isnil (), "bounce of the known signal failed")
	write_region (known, "known.f32")
	assert (track:remove_processor (generator, nil, true) == 0)
	-- The region plays as it is, without the fades Ardour gives it.
	local audio = known:to_audioregion ()
	audio:set_fade_in_active (false)
	audio:set_fade_out_active (false)
	track:playlist ():add_region (known, Temporal.timepos_t (0), 1, false, 0, 0, false)

	local zorvek = ARDOUR.LuaAPI.new_plugin (Session, "Zorvek", ARDOUR.PluginType.VST3, "")
	assert (not zorvek:isnil (), "Ardour does not know Zorvek.vst3")
	assert (track:add_processor_by_index (zorvek, 0, nil, true))
	local indices = input_indices (zorvek)
	for _, parameter in ipairs (parameters) do
		local index = assert (indices[parameter[1]], "no parameter " .. parameter[1])
		assert (ARDOUR.LuaAPI.set_processor_param (zorvek, index, parameter[2]))
	end

	render (track, zorvek)
	assert (Session:save_state ("", false, false, false, false, false) == 0, "save failed")
else
	assert (load_session (session_folder, session_name), "cannot load the session (no audio backend?)")
	print ("audio backend: " .. AudioEngine:current_backend_name ())
	local track = Session:route_by_name (track_name):to_track ()
	assert (not track:isnil (), "no track " .. track_name)
	render (track, find_zorvek (track))
end

close_session ()
print ("ardour stage: " .. mode .. " done")
