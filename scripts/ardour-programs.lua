-- Program changes through Ardour's program list, headless (ardour7-lua).
--
-- Creates a session on the Dummy backend with one stereo track, adds Plexion
-- to it and loads its factory programs through Ardour's own preset call, the
-- way Ardour's program list does: sequences of quick changes, the transport
-- rolling or stopped, every second one ending on a heavy program right after
-- a light one. About 3 s after each sequence's last change it reads Ardour's
-- own value of every parameter the last program sets, compares it with the
-- program's value, writes every value Ardour has, and saves a snapshot
-- "seq-<n>"; the runner counts the results and compares the snapshots with
-- the last program. Then it times single changes: how long after the call
-- Ardour's values are the program's.
--
-- scripts/ardour-programs.sh sets everything up and runs this; it passes:
--   PX_SESSION    folder of the new session (must not exist yet)
--   PX_FORMAT     "VST3" or "VST2"
--   PX_EXPECT     a Lua file returning { values = { [program name] = { value
--                 of host parameter 0, 1, ... } } (normalised to 0..1),
--                 light = { names }, heavy = { names } }
--   PX_SEQUENCES  sequences per transport state
--   PX_TRANSPORT  "rolling", "stopped" or "both"
--   PX_SINGLES    single changes to time per transport state (0: none)
--   PX_SEED       seed of the random gaps and programs
--   PX_OUT        file the results go to, one line each
--   PX_SHOW       "1": also times how long after each sequence's last change
--                 Ardour's values are the program's (read every 5 ms)
--   PX_POLL_MS    reads the first twelve values every n ms between changes

local function env (name, default)
	local v = os.getenv (name)
	if v == nil or v == "" then return default end
	return v
end

local sessionDir = env ("PX_SESSION", nil)
local format = env ("PX_FORMAT", "VST3")
local programs = dofile (env ("PX_EXPECT", nil))
local expected = programs.values
local sequences = tonumber (env ("PX_SEQUENCES", "16"))
local transports = env ("PX_TRANSPORT", "both")
local singles = tonumber (env ("PX_SINGLES", "0"))
local showTimes = env ("PX_SHOW", "0") == "1"
local out = io.open (env ("PX_OUT", "/dev/stdout"), "w")
math.randomseed (tonumber (env ("PX_SEED", "1")))

local function say (line)
	out:write (line .. "\n")
	out:flush ()
	print (line)
end

local pollMs = tonumber (env ("PX_POLL_MS", "0"))
local insert = nil
local function now_ms () return ARDOUR.LuaAPI.monotonic_time () / 1000.0 end
local function sleep_ms (ms)
	if pollMs > 0 and insert ~= nil then
		-- Reads Ardour's values meanwhile, as its windows do.
		local finish = now_ms () + ms
		while now_ms () < finish do
			for i = 0, 11 do ARDOUR.LuaAPI.get_plugin_insert_param (insert, i, false) end
			ARDOUR.LuaAPI.usleep (math.floor (math.min (pollMs, math.max (0, finish - now_ms ())) * 1000))
		end
	elseif ms > 0 then
		ARDOUR.LuaAPI.usleep (math.floor (ms * 1000))
	end
end

assert (sessionDir, "PX_SESSION is not set")
local s = create_session (sessionDir, "programs", 48000)
assert (s, "could not create the session")

local track = Session:new_audio_track (1, 2, nil, 1, "px", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local kind = format == "VST2" and ARDOUR.PluginType.LXVST or ARDOUR.PluginType.VST3
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Plexion", kind, "")
assert (not proc:isnil (), "Ardour does not know Plexion (" .. format .. "): scan it first")
assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not add the plug-in")
insert = proc:to_insert ()
local plugin = insert:plugin (0)

-- The programs, by name, as Ardour lists them.
local names, presets = {}, {}
for name, _ in pairs (expected) do
	local p = plugin:preset_by_label (name)
	assert (p and p.valid, "Ardour lists no program " .. name)
	names[#names + 1] = name
	presets[name] = p
end
table.sort (names)

local function value (i)
	local v, _ = ARDOUR.LuaAPI.get_plugin_insert_param (insert, i, false)
	return v
end

-- The first parameter whose value in Ardour is not the program's, or nil.
local function firstWrong (name)
	for i, want in ipairs (expected[name]) do
		local have = value (i - 1)
		if math.abs (have - want) > 1.0e-5 then return i - 1, have, want end
	end
	return nil
end

local function setTransport (rolling)
	if rolling then
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	else
		Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	end
	local limit = now_ms () + 5000
	while Session:transport_rolling () ~= rolling and now_ms () < limit do sleep_ms (5) end
	assert (Session:transport_rolling () == rolling, "the transport did not follow")
end

-- A program of the list other than the previous one.
local function pickFrom (list, previous)
	assert (#list > 1 or (#list == 1 and list[1] ~= previous), "no program to pick")
	while true do
		local name = list[math.random (#list)]
		if name ~= previous then return name end
	end
end
local function pickOther (previous) return pickFrom (names, previous) end
assert (#programs.light > 0 and #programs.heavy > 0, "no light or no heavy programs")

local current = nil
local function load (name)
	assert (plugin:load_preset (presets[name]), "load_preset refused " .. name)
	current = name
end

-- Lets the first program settle, so that every sequence starts from a
-- program Ardour shows.
setTransport (true)
load (names[1])
sleep_ms (3000)

local states = {}
if transports == "both" or transports == "rolling" then states[#states + 1] = true end
if transports == "both" or transports == "stopped" then states[#states + 1] = false end

local number = 0
for _, rolling in ipairs (states) do
	setTransport (rolling)
	for n = 1, sequences do
		number = number + 1
		-- 30 changes 0-50 ms apart, the last 10 within 5 ms; every second
		-- sequence's last two are a light program, then a heavy one.
		local lightThenHeavy = n % 2 == 0
		local light = nil
		for c = 1, 30 do
			if lightThenHeavy and c == 29 then
				light = pickFrom (programs.light, current)
				load (light)
			elseif lightThenHeavy and c == 30 then
				load (pickFrom (programs.heavy, current))
			else
				load (pickOther (current))
			end
			if c < 30 then sleep_ms (c <= 20 and math.random (0, 50) or math.random (0, 5)) end
		end
		local shown = nil
		if showTimes then
			-- How long after the last change Ardour's values are the program's.
			local start = now_ms ()
			while now_ms () - start < 3000 do
				if shown == nil and firstWrong (current) == nil then shown = now_ms () - start end
				sleep_ms (5)
			end
		else
			sleep_ms (3000)
		end
		local wrong, have, want = firstWrong (current)
		say (string.format ("sequence %d %s last %s%s %s%s%s", number, rolling and "rolling" or "stopped", current,
			light and (" heavy after light " .. light) or "",
			wrong == nil and "right" or "wrong",
			wrong == nil and "" or string.format (" parameter %d is %.6f, the program's %.6f", wrong, have, want),
			showTimes and (shown and string.format (", shown after %.0f ms", shown) or ", not shown within 3 s") or ""))
		-- Every generic parameter as Ardour has it, for the runner to compare
		-- with the plug-in's own state in the snapshot.
		local all = {}
		for i = 0, 299 do all[#all + 1] = string.format ("%.6f", value (i)) end
		say ("values " .. number .. " " .. table.concat (all, " "))
		Session:save_state ("seq-" .. number, false, false, false)
	end
end

-- Single changes: how long until every value Ardour shows is the program's.
for _, rolling in ipairs (states) do
	setTransport (rolling)
	for n = 1, singles do
		local name = pickOther (current)
		local start = now_ms ()
		load (name)
		local shown = nil
		while now_ms () - start < 5000 do
			if firstWrong (name) == nil then
				shown = now_ms () - start
				break
			end
			sleep_ms (2)
		end
		say (string.format ("single %d %s %s %s", n, rolling and "rolling" or "stopped", name,
			shown and string.format ("shown after %.0f ms", shown) or "not shown within 5 s"))
		sleep_ms (500)
	end
end

setTransport (false)
Session:save_state ("", false, false, false)
out:close ()
