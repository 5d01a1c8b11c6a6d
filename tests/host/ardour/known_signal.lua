ardour {
	["type"] = "dsp",
	name = "Zorvek Known Signal",
	category = "Utility",
	license = "MIT",
	author = "Ostrelworks",
	description = [[A different steady tone on each of two channels, for rendering tests]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local rate = 48000
local n = 0

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (ins, outs, n_samples)
	local left = outs[1]:array ()
	local right = outs[2]:array ()
	for s = 1, n_samples do
		local t = n / rate
		left[s] = 0.3 * math.sin (2 * math.pi * 220 * t)
		right[s] = 0.2 * math.sin (2 * math.pi * 331 * t) + 0.1 * math.sin (2 * math.pi * 57 * t)
		n = n + 1
	end
end
