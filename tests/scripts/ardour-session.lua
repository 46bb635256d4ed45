-- Makes an Ardour session for the Ardour export test, headless (ardour7-lua):
--   ardour7-lua ardour-session.lua FOLDER NAME TRACK ...
-- where each TRACK is NAME:CHANNELS:FORMAT[:inactive], FORMAT being LV2 or VST3 (Quellar2 in that format)
-- or an LV2 plug-in's URI, or "none". Each track is made as Ardour makes one for an imported file of that many
-- channels (strict I/O, its outputs into the stereo master), with the plug-in as its first processor; an
-- "inactive" plug-in stays in the session, switched off. The regions are added to the saved session
-- afterwards (ardour_session.py add-region).
local folder, name = arg[1], arg[2]
assert(folder and name and #arg >= 3, "usage: ardour-session.lua FOLDER NAME NAME:CHANNELS:FORMAT[:inactive] ...")

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(folder, name, 48000), "could not create the session " .. folder)

local kinds = {
  LV2 = { ARDOUR.PluginType.LV2, "https://corvane.example/plugins/Quellar2" },
  VST3 = { ARDOUR.PluginType.VST3, "Quellar2" },
}
for i = 3, #arg do
  local track_name, channels, format = arg[i]:match("^([^:]+):(%d):(.+)$")
  assert(track_name, "bad track " .. arg[i])
  local inactive = format:match(":inactive$") ~= nil
  format = format:gsub(":inactive$", "")
  local kind = kinds[format] or { ARDOUR.PluginType.LV2, format }
  local tracks = Session:new_audio_track(tonumber(channels), 2, nil, 1, track_name,
                                         ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  assert(tracks:size() == 1, "could not make the track " .. track_name)
  local track = tracks:front()
  track:set_strict_io(true)
  local output = track:output()
  output:disconnect_all(nil)
  for c = 0, 1 do
    output:audio(c):connect("Master/audio_in " .. (c + 1))
  end
  if format == "none" then
    goto next
  end
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, kind[2], kind[1], "")
  assert(not plugin:isnil(), "Ardour does not know the plug-in " .. kind[2] .. " (" .. format .. ")")
  assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "could not add the plug-in to " .. track_name)
  if inactive then
    plugin:deactivate()
  end
  ::next::
end

Session:save_state("", false, false, false, false, false)
close_session()
