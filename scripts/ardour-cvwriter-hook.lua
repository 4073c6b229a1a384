-- The body of a Lua callback hook that scripts/ardour-cvwriter.sh installs
-- in Ardour's GUI (its "ui_scripts" file): on Ardour's tenth-of-a-second
-- timer it reads one command from $PX_MAIL/cmd, "<number> <command> [arg]",
-- runs each number once and answers "<number> ok [...]" or "<number> error
-- ..." in $PX_MAIL/ack (written whole, then renamed into place). The runner
-- drives the GUI with xdotool between the commands.
--
-- Commands (the track is "px", its first plug-in Plexion, the lane that of
-- the plug-in's parameter $PX_LANE, default 0: the CVWriter's cv_1 in the
-- CVWriter's program):
--   ping             answers with the plug-in's and the lane's names
--   lane <state>     sets the lane's automation state (Write, Touch, ...)
--   action <g> <n>   runs one of Ardour's GUI actions (group, name)
--   roll | stop      starts or stops the transport
--   rolling          answers whether the transport rolls
--   points           answers how many points the lane holds
--   value            answers the parameter's value in the plug-in (as
--                    Ardour reads it) and in the lane's control
--   program <name>   loads the plug-in's program of that name as Ardour's
--                    program list does (its preset call, on the GUI thread);
--                    answers "before: " and the values just before
--   save             saves the session
--
-- Quitting is left to the runner (Ctrl+Q): Ardour quit from inside a hook's
-- call crashes on its way out.

local mail = assert (os.getenv ("PX_MAIL"), "PX_MAIL is not set")
local index = tonumber (os.getenv ("PX_LANE") or "0")
local last = 0

local function answer (number, text)
	local f = io.open (mail .. "/ack.tmp", "w")
	f:write (number .. " " .. text .. "\n")
	f:close ()
	os.rename (mail .. "/ack.tmp", mail .. "/ack")
end

local function plexion ()
	local proc = Session:route_by_name ("px"):nth_plugin (0)
	assert (not proc:isnil (), "the track holds no plug-in")
	return proc
end

local function lane ()
	local proc = plexion ()
	local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index)
	return proc, proc:to_automatable ():automation_control (parameter, false)
end

local function value ()
	local proc, control = lane ()
	local v, _ = ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), index, false)
	return string.format ("plug-in %.4f, lane's control %.4f", v, control:get_value ())
end

local commands = {
	ping = function ()
		local proc, control = lane ()
		return proc:name () .. " / " .. control:name ()
	end,
	lane = function (state)
		local _, control = lane ()
		control:set_automation_state (assert (ARDOUR.AutoState[state], "no automation state " .. state))
		return tostring (control:automation_state ())
	end,
	action = function (arg)
		local group, name = arg:match ("^(%S+) (%S+)$")
		Editor:access_action (group, name)
		return ""
	end,
	roll = function ()
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		return ""
	end,
	stop = function ()
		Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
		return ""
	end,
	rolling = function () return tostring (Session:transport_rolling ()) end,
	points = function ()
		local _, control = lane ()
		return tostring (control:alist ():events ():size ())
	end,
	value = value,
	program = function (name)
		local plugin = plexion ():to_insert ():plugin (0)
		local preset = plugin:preset_by_label (name)
		assert (preset and preset.valid, "Ardour lists no program " .. name)
		local before = value ()
		assert (plugin:load_preset (preset), "load_preset refused " .. name)
		return "before: " .. before
	end,
	save = function ()
		Session:save_state ("", false, false, false)
		return ""
	end,
}

return function (signal, ref, ...)
	if signal ~= LuaSignal.LuaTimerDS or Session == nil then return end
	local f = io.open (mail .. "/cmd")
	if not f then return end
	local line = f:read ("l") or ""
	f:close ()
	local number, name, arg = line:match ("^(%d+) (%S+) ?(.*)$")
	number = tonumber (number)
	if number == nil or number <= last then return end
	last = number
	local command = commands[name]
	local ok, text = pcall (function ()
		assert (command, "no command " .. tostring (name))
		return command (arg)
	end)
	answer (number, ok and ("ok " .. text) or ("error " .. tostring (text)))
end
