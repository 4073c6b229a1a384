-- The session scripts/ardour-cvwriter.sh opens in Ardour's GUI, made
-- headless (ardour7-lua) on the Dummy backend: one stereo track "px" holding
-- Plexion with a factory program (the one that patches an LFO into a
-- CVWriter's first input, or the first of the Gain programs the program
-- changes start from). Prints the first parameters as Ardour names them.
--
--   PX_SESSION  folder of the new session (must not exist yet)
--   PX_FORMAT   "VST3" or "VST2"
--   PX_PROGRAM  the factory program's name

local sessionDir = assert (os.getenv ("PX_SESSION"), "PX_SESSION is not set")
local format = os.getenv ("PX_FORMAT") or "VST3"
local program = assert (os.getenv ("PX_PROGRAM"), "PX_PROGRAM is not set")

assert (create_session (sessionDir, "cvwriter", 48000), "could not create the session")
local track = Session:new_audio_track (1, 2, nil, 1, "px", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local kind = format == "VST2" and ARDOUR.PluginType.LXVST or ARDOUR.PluginType.VST3
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Plexion", kind, "")
assert (not proc:isnil (), "Ardour does not know Plexion (" .. format .. "): scan it first")
assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not add the plug-in")
local insert = proc:to_insert ()
local plugin = insert:plugin (0)

local preset = plugin:preset_by_label (program)
assert (preset and preset.valid, "Ardour lists no program " .. program)
assert (plugin:load_preset (preset), "load_preset refused " .. program)
-- The board loads on the plug-in's own threads.
ARDOUR.LuaAPI.usleep (1000000)

for i = 0, 6 do
	local v, _ = ARDOUR.LuaAPI.get_plugin_insert_param (insert, i, false)
	print (string.format ("parameter %d: %s = %.4f", i, plugin:parameter_label (i), v))
end
Session:save_state ("", false, false, false)
print ("session saved")
