-- SPDX-License-Identifier: GPL-2.0-or-later
-- kpl27.lua: Wireshark and tshark dissector for captures of the KPL27 door
-- station's RS485 bus, as KPL27-Config, kpl27ctl --capture and
-- kpl27-sim --capture write them.
--
-- Capture format: pcapng, link type USER0 (147). Every packet starts with a
-- one-byte pseudo-header:
--   0x00  PC -> station: the bytes as they went out
--   0x01  station -> PC: the bytes as they came in (STX and ETX data bytes doubled)
--   0x02  link event: UTF-8 text follows
-- then the bytes of one burst: a link probe (0x0A), its answer (0x0B), or a
-- bus frame, STX (0x02), command code, length (2 packed-decimal bytes), data,
-- checksum, ETX (0x03), possibly after noise.
--
-- Display filters: kpl27.cmd == 0xc4, kpl27.card == "10004712",
-- kpl27.checksum_ok == 0, kpl27.flat == 5, kpl27.direction == 1, ...

local kpl27 = Proto("kpl27", "KPL27 door station bus")

local STX, ETX, PROBE, ANSWER = 0x02, 0x03, 0x0A, 0x0B
local NO_CARD = "16777215"

-- Command names, as the program's support log and kpl27ctl monitor give them:
-- [code] = { sent by the PC, sent by the station }.
local names = {
  [0x30] = { "set parameters", "set parameters reply" },
  [0x31] = { "read parameters", "parameters" },
  [0x32] = { "set serial number", "set serial number reply" },
  [0x33] = { "write name list", "write name list reply" },
  [0x34] = { "read name-list index", "name-list index" },
  [0x35] = { "open name-list download", "open name-list download reply" },
  [0x36] = { "read name list", "name list" },
  [0x37] = { "read model", "model" },
  [0x38] = { "update now", "update now reply" },
  [0x90] = { "start trace", "start trace reply" },
  [0x91] = { "trace record", "trace record" },
  [0x92] = { "stop trace", "stop trace reply" },
  [0x93] = { "command 0x93", "command 0x93 reply" },
  [0x94] = { "command 0x94", "command 0x94 reply" },
  [0x95] = { "online check", "online state" },
  [0x96] = { "read online states", "online states" },
  [0x97] = { "diagnose", "monitor voltages" },
  [0xB0] = { "acknowledgement from the station", "acknowledgement from the station" },
  [0xB1] = { "acknowledgement to the station", "acknowledgement to the station" },
  [0xC0] = { "read access status", "access status" },
  [0xC1] = { "read cards", "cards" },
  [0xC2] = { "clear cards", "clear cards outcome" },
  [0xC3] = { "delete cards", "delete cards outcome" },
  [0xC4] = { "write cards", "write cards outcome" },
  [0xC5] = { "set master card for adding", "set master card for adding outcome" },
  [0xC6] = { "set master card for deleting", "set master card for deleting outcome" },
  [0xC7] = { "add cards", "add cards outcome" },
  [0xC8] = { "read last card", "last card" },
  [0xC9] = { "reset last card", "reset last card outcome" },
}

local function command_name(code, to_station)
  local n = names[code]
  if not n then return string.format("command 0x%02x", code) end
  return to_station and n[1] or n[2]
end

local cmd_vals = {}
for code, n in pairs(names) do cmd_vals[code] = n[1] end

local dir_vals = { [0] = "PC -> station", [1] = "station -> PC", [2] = "link event" }
local frame_type_vals = { [0x30] = "project name", [0x31] = "block name", [0x32] = "button map", [0x33] = "name entry" }
local mon_speak_vals = { [0] = "Disabled", [1] = "Enabled" }
local mon_unlock_vals = { [0] = "Disable", [1] = "Enable", [2] = "Enable and Close", [3] = "Enable and Close in 5s" }
local unlock_relay_vals = { [0] = "Normally Open", [1] = "Normally Close" }
local ring_num_vals = { [1] = "Ring Once", [2] = "Ring Twice", [3] = "Ring Thrice", [4] = "Cycle Ring" }

local f = {
  direction = ProtoField.uint8("kpl27.direction", "Direction", base.DEC, dir_vals),
  event = ProtoField.string("kpl27.event", "Link event"),
  link = ProtoField.string("kpl27.link", "Link byte"),
  noise = ProtoField.bytes("kpl27.noise", "Noise before the frame"),
  stx = ProtoField.uint8("kpl27.stx", "STX", base.HEX),
  cmd = ProtoField.uint8("kpl27.cmd", "Command code", base.HEX, cmd_vals),
  cmd_name = ProtoField.string("kpl27.cmd_name", "Command"),
  len = ProtoField.uint16("kpl27.len", "Data length", base.DEC),
  data = ProtoField.bytes("kpl27.data", "Data"),
  doubled = ProtoField.uint8("kpl27.doubled", "Doubled bytes undone", base.DEC),
  checksum = ProtoField.uint8("kpl27.checksum", "Checksum", base.HEX),
  checksum_ok = ProtoField.bool("kpl27.checksum_ok", "Checksum correct"),
  etx = ProtoField.uint8("kpl27.etx", "ETX", base.HEX),
  param_ver = ProtoField.string("kpl27.param_ver", "Layout version"),
  -- parameters
  mon_time = ProtoField.uint16("kpl27.mon_time", "MonTime (s)", base.DEC),
  cam_switch_time = ProtoField.uint16("kpl27.cam_switch_time", "CamSwitchTime (s)", base.DEC),
  wait_time = ProtoField.uint16("kpl27.wait_time", "WaitTime (s)", base.DEC),
  talk_time = ProtoField.uint16("kpl27.talk_time", "TalkTime (s)", base.DEC),
  unlock_time = ProtoField.uint16("kpl27.unlock_time", "UnLockTime (s)", base.DEC),
  mon_speak = ProtoField.uint8("kpl27.mon_speak", "MonSpeak", base.DEC, mon_speak_vals),
  mon_unlock = ProtoField.uint8("kpl27.mon_unlock", "MonUnLock", base.DEC, mon_unlock_vals),
  unlock_relay = ProtoField.uint8("kpl27.unlock_relay", "UnLockRelay", base.DEC, unlock_relay_vals),
  ring_num = ProtoField.uint8("kpl27.ring_num", "RingNum", base.DEC, ring_num_vals),
  -- identity
  hw_version = ProtoField.string("kpl27.hw_version", "Hardware version"),
  sw_version = ProtoField.string("kpl27.sw_version", "Software version"),
  model = ProtoField.string("kpl27.model", "Model"),
  serial = ProtoField.string("kpl27.serial", "Serial number"),
  standby_voltage = ProtoField.double("kpl27.standby_voltage", "Standby voltage (V)"),
  work_voltage = ProtoField.double("kpl27.work_voltage", "Work voltage (V)"),
  -- name list
  frame_type = ProtoField.uint8("kpl27.frame_type", "Frame type", base.HEX, frame_type_vals),
  project_name = ProtoField.string("kpl27.project_name", "Project name"),
  block_name = ProtoField.string("kpl27.block_name", "Block name"),
  panels = ProtoField.string("kpl27.panels", "Panels"),
  flat = ProtoField.uint8("kpl27.flat", "Flat", base.DEC),
  name_entry = ProtoField.string("kpl27.name_entry", "Name entry"),
  button = ProtoField.uint8("kpl27.button", "Call button position", base.DEC),
  cancel_button = ProtoField.uint8("kpl27.cancel_button", "Cancel button position", base.DEC),
  manage_button = ProtoField.uint8("kpl27.manage_button", "Manage button position", base.DEC),
  flats_with_names = ProtoField.string("kpl27.flats_with_names", "Flats with names"),
  -- trace and diagnosis
  trace_status = ProtoField.uint8("kpl27.trace.status", "Transfer status", base.HEX, { [0x30] = "ok" }),
  trace_src = ProtoField.uint8("kpl27.trace.src", "Source address", base.HEX),
  trace_dst = ProtoField.uint8("kpl27.trace.dst", "Destination address", base.HEX),
  trace_cmd = ProtoField.uint8("kpl27.trace.cmd", "Observed command", base.HEX, cmd_vals),
  trace_data = ProtoField.bytes("kpl27.trace.data", "Observed data"),
  online = ProtoField.bool("kpl27.online", "Online"),
  online_states = ProtoField.bytes("kpl27.online_states", "Online states"),
  -- access cards
  access = ProtoField.bool("kpl27.access", "Access control"),
  card_count = ProtoField.uint16("kpl27.card_count", "Cards stored", base.DEC),
  master_add = ProtoField.string("kpl27.master_add", "Master card for adding"),
  master_del = ProtoField.string("kpl27.master_del", "Master card for deleting"),
  card_frame = ProtoField.uint8("kpl27.card_frame", "Card frame", base.DEC),
  batch_count = ProtoField.uint8("kpl27.batch_count", "Cards in the command", base.DEC),
  card = ProtoField.string("kpl27.card", "Card"),
  user_code = ProtoField.string("kpl27.user_code", "User code"),
  slot = ProtoField.string("kpl27.slot", "Empty slot"),
  outcome = ProtoField.bool("kpl27.success", "Carried out"),
  succ_code = ProtoField.uint8("kpl27.succ_code", "Outcome code", base.HEX),
}
local field_list = {}
for _, v in pairs(f) do field_list[#field_list + 1] = v end
kpl27.fields = field_list

local ef = {
  bad_checksum = ProtoExpert.new("kpl27.checksum.bad", "Bad checksum", expert.group.CHECKSUM, expert.severity.ERROR),
  short = ProtoExpert.new("kpl27.short", "Frame cut short", expert.group.MALFORMED, expert.severity.ERROR),
  bad_len = ProtoExpert.new("kpl27.len.bad", "Length is not packed decimal", expert.group.MALFORMED, expert.severity.ERROR),
  no_etx = ProtoExpert.new("kpl27.etx.missing", "No ETX at the end of the frame", expert.group.MALFORMED, expert.severity.ERROR),
  refused = ProtoExpert.new("kpl27.refused", "The station did not carry the command out", expert.group.RESPONSE_CODE, expert.severity.WARN),
}
kpl27.experts = { ef.bad_checksum, ef.short, ef.bad_len, ef.no_etx, ef.refused }

-- Packed decimal: each byte less 0x30 is two decimal digits.
local function unpack_decimal(bytes)
  local v = 0
  for i = 1, #bytes do
    local b = (bytes[i] - 0x30) % 256
    local hi, lo = math.floor(b / 16), b % 16
    if hi > 9 or lo > 9 then return nil end
    v = v * 100 + hi * 10 + lo
  end
  return v
end

local function checksum_of(bytes, n)
  local s = 0
  for i = 1, n do s = s + bytes[i] end
  s = s % 256
  if s < 0x30 then s = s + 0x30 end
  return s
end

-- The station doubles the STX and ETX bytes of its data; the checksum it
-- sends counts both copies. Undone by the length: n data bytes, each STX or
-- ETX followed by its copy. Returns the frame bytes, the positions (in the
-- raw burst) of the removed copies, and the checksum lowered by them.
local function unstuff(raw, doubled_on_wire)
  local out = { raw[1], raw[2], raw[3], raw[4] }
  local n = unpack_decimal({ raw[3], raw[4] })
  local removed = {}
  local lowered = 0
  local i = 5
  for _ = 1, n do
    if i > #raw then return out, removed, nil, n, i end
    local b = raw[i]
    out[#out + 1] = b
    if doubled_on_wire and (b == STX or b == ETX) and raw[i + 1] == b then
      removed[#removed + 1] = i + 1
      lowered = lowered + b
      i = i + 2
    else
      i = i + 1
    end
  end
  return out, removed, lowered, n, i
end

local function str(bytes, from, to)
  local t = {}
  for i = from, math.min(to, #bytes) do t[#t + 1] = string.char(bytes[i]) end
  return table.concat(t)
end

local function card_text(bytes, pos)
  local s = ""
  for i = 0, 3 do s = s .. string.format("%02X", ((bytes[pos + i] or 0) - 0x30) % 256) end
  return s
end

local function user_code_text(hi, lo)
  local v = (hi - 0x30) * 256 + (lo - 0x30)
  if v == 0 then v = 32 elseif v == 0x99 then v = 0 end
  return string.format("%02d", v)
end

local function flat_of(b)
  local a = (b - 0x30) % 256
  return a == 0 and 32 or a
end

local function round2(v)
  if v >= 0 then return math.floor(v * 100 + 0.5) / 100 end
  return -math.floor(-v * 100 + 0.5) / 100
end

-- Decoding of the data part. d is a byte list (1-based), tvb/base the range
-- it came from (base: offset of data byte 1), tree the frame's subtree.
-- Returns a short summary for the Info column.
local decode = {}

local function range(ctx, pos, len)
  return ctx.tvb(ctx.base + pos - 1, math.max(0, math.min(len, ctx.tvb:len() - (ctx.base + pos - 1))))
end

local function add(ctx, field, pos, len, value)
  if value == nil then return ctx.tree:add(field, range(ctx, pos, len)) end
  return ctx.tree:add(field, range(ctx, pos, len), value)
end

local function params(ctx, d)
  local function dec(pos, cnt)
    local t = {}
    for i = pos, pos + cnt - 1 do t[#t + 1] = d[i] end
    return unpack_decimal(t) or 0
  end
  add(ctx, f.mon_time, 2, 2, dec(2, 2))
  add(ctx, f.cam_switch_time, 4, 2, dec(4, 2))
  add(ctx, f.wait_time, 6, 2, dec(6, 2))
  add(ctx, f.talk_time, 8, 2, dec(8, 2))
  add(ctx, f.unlock_time, 10, 1, dec(10, 1))
  add(ctx, f.mon_speak, 11, 1, d[11] - 0x30)
  add(ctx, f.mon_unlock, 12, 1, d[12] - 0x30)
  add(ctx, f.unlock_relay, 13, 1, d[13] - 0x30)
  return string.format("MonTime %d s, TalkTime %d s, UnLockTime %d s", dec(2, 2), dec(8, 2), dec(10, 1))
end

local function button_map(ctx, d, pos)
  local sub = ctx.tree:add(kpl27, range(ctx, pos, 34), "Button map")
  local saved = ctx.tree
  ctx.tree = sub
  for i = 0, 33 do
    local b = d[pos + i]
    if b and b ~= 0xFF then
      if i < 32 then
        add(ctx, f.button, pos + i, 1, b - 0x30):prepend_text(string.format("Flat %d: ", i + 1))
      elseif i == 32 then
        add(ctx, f.cancel_button, pos + i, 1, b - 0x30)
      else
        add(ctx, f.manage_button, pos + i, 1, b - 0x30)
      end
    end
  end
  ctx.tree = saved
end

local function name_list_frame(ctx, d, reply)
  local t = d[2]
  if not t then return "" end
  add(ctx, f.frame_type, 2, 1, t)
  if t == 0x30 then
    add(ctx, f.project_name, 3, #d - 2, str(d, 3, #d))
    return "project name \"" .. str(d, 3, #d) .. "\""
  elseif t == 0x31 then
    add(ctx, f.block_name, 3, #d - 2, str(d, 3, #d))
    return "block name \"" .. str(d, 3, #d) .. "\""
  elseif t == 0x32 then
    if #d > 44 then
      add(ctx, f.panels, 3, 10, str(d, 3, 12))
      button_map(ctx, d, 13)
      return "button map, panels " .. str(d, 3, 12)
    end
    return "button map"
  elseif d[3] then
    add(ctx, f.flat, 3, 1, flat_of(d[3]))
    if reply or #d > 3 or ctx.code == 0x33 then
      add(ctx, f.name_entry, 4, #d - 3, str(d, 4, #d))
      return string.format("flat %d \"%s\"", flat_of(d[3]), str(d, 4, #d))
    end
    return string.format("flat %d", flat_of(d[3]))
  end
  return ""
end

local function card_batch(ctx, d, with_codes)
  local count = (d[2] or 0x30) - 0x30
  add(ctx, f.batch_count, 2, 1, count)
  local width = with_codes and 6 or 4
  local first
  for k = 0, count - 1 do
    local pos = 3 + width * k
    if pos + width - 1 > #d then break end
    local card = card_text(d, pos)
    first = first or card
    local item = ctx.tree:add(kpl27, range(ctx, pos, width), "Card " .. card)
    local saved = ctx.tree
    ctx.tree = item
    add(ctx, f.card, pos, 4, card)
    if with_codes then
      local code = user_code_text(d[pos + 4], d[pos + 5])
      add(ctx, f.user_code, pos + 4, 2, code)
      item:append_text(", user code " .. code)
    end
    ctx.tree = saved
  end
  return string.format("%d card%s%s", count, count == 1 and "" or "s", first and (" from " .. first) or "")
end

local function outcome(ctx, d)
  if not d[2] then return "" end
  local ok = d[2] == 0x31
  add(ctx, f.succ_code, 2, 1, d[2])
  local item = add(ctx, f.outcome, 2, 1, ok)
  if not ok then item:add_proto_expert_info(ef.refused) end
  return ok and "done" or string.format("refused (code %02X)", d[2])
end

decode.to_station = {
  [0x30] = function(ctx, d)
    if #d < 14 then return "" end
    local s = params(ctx, d)
    add(ctx, f.ring_num, 14, 1, d[14] - 0x30)
    return s
  end,
  [0x32] = function(ctx, d)
    if #d < 9 then return "" end
    local serial = string.format("%02d%02d%s", d[2] - 0x30, d[3] - 0x30, str(d, 4, 9))
    add(ctx, f.serial, 2, 8, serial)
    return "serial " .. serial
  end,
  [0x33] = function(ctx, d) return name_list_frame(ctx, d, false) end,
  [0x36] = function(ctx, d)
    if not d[2] then return "" end
    add(ctx, f.frame_type, 2, 1, d[2])
    if d[2] == 0x33 and d[3] then
      add(ctx, f.flat, 3, 1, flat_of(d[3]))
      return string.format("name entry of flat %d", flat_of(d[3]))
    end
    return frame_type_vals[d[2]] or ""
  end,
  [0x95] = function(ctx, d)
    if not d[2] then return "" end
    add(ctx, f.flat, 2, 1, flat_of(d[2]))
    return "flat " .. flat_of(d[2])
  end,
  [0xC1] = function(ctx, d)
    if not d[2] then return "" end
    add(ctx, f.card_frame, 2, 1, d[2] - 0x30)
    return "frame " .. (d[2] - 0x30)
  end,
  [0xC3] = function(ctx, d) return card_batch(ctx, d, false) end,
  [0xC4] = function(ctx, d) return card_batch(ctx, d, true) end,
  [0xC5] = function(ctx, d)
    if #d < 5 then return "" end
    add(ctx, f.master_add, 2, 4, card_text(d, 2))
    return card_text(d, 2)
  end,
  [0xC6] = function(ctx, d)
    if #d < 5 then return "" end
    add(ctx, f.master_del, 2, 4, card_text(d, 2))
    return card_text(d, 2)
  end,
}
decode.to_station[0x97] = decode.to_station[0x95]
decode.to_station[0xC7] = decode.to_station[0xC4]

decode.from_station = {
  [0x31] = function(ctx, d)
    if #d < 14 then return "" end
    params(ctx, d)
    add(ctx, f.hw_version, 14, 15, str(d, 14, 28))
    add(ctx, f.sw_version, 29, 8, str(d, 29, 36))
    local model = str(d, 37, 46)
    add(ctx, f.model, 37, 10, model)
    local summary = "model \"" .. model .. "\""
    if #d >= 54 then
      local serial = string.format("%02d%02d%s", d[47] - 0x30, d[48] - 0x30, str(d, 49, 54))
      if not serial:match("^%d+$") then serial = "" end
      add(ctx, f.serial, 47, 8, serial)
      summary = summary .. ", serial " .. serial
    end
    if d[1] == 0x31 and #d >= 59 then
      local k = 57 / 2048
      local standby = ((d[55] % 8) * 128 + d[56] % 128) * k + 4.4
      local work = ((d[57] % 8) * 128 + d[58] % 128) * k + 5.3
      if standby < work then work = standby - 0.5 end
      add(ctx, f.standby_voltage, 55, 2, standby):append_text(string.format(" (%.2f V)", standby))
      add(ctx, f.work_voltage, 57, 2, work):append_text(string.format(" (%.2f V)", work))
      add(ctx, f.ring_num, 59, 1, d[59] - 0x30)
      summary = summary .. string.format(", standby %.2f V, work %.2f V", standby, work)
    end
    return summary
  end,
  [0x34] = function(ctx, d)
    local flats = {}
    for i = 0, 34 do
      local b = d[2 + math.floor(i / 7)] or 0
      if math.floor(b / 2 ^ (i % 7)) % 2 == 1 then flats[#flats + 1] = tostring(i == 0 and 32 or i) end
    end
    local text = #flats > 0 and table.concat(flats, ",") or "none"
    add(ctx, f.flats_with_names, 2, 5, text)
    return "flats " .. text
  end,
  [0x36] = function(ctx, d) return name_list_frame(ctx, d, true) end,
  [0x37] = function(ctx, d)
    local model = str(d, 2, 11)
    add(ctx, f.model, 2, 10, model)
    return "\"" .. model .. "\""
  end,
  [0x91] = function(ctx, d)
    if #d <= 4 then return "" end
    add(ctx, f.trace_status, 2, 1, d[2])
    add(ctx, f.trace_src, 3, 1, d[3])
    add(ctx, f.trace_dst, 4, 1, d[4])
    add(ctx, f.trace_cmd, 5, 1, d[5])
    if #d > 5 then add(ctx, f.trace_data, 6, #d - 5) end
    return string.format("%02X -> %02X %s%s", d[3], d[4], command_name(d[5], true), d[2] == 0x30 and "" or " (failed)")
  end,
  [0x95] = function(ctx, d)
    if #d < 3 then return "" end
    add(ctx, f.flat, 2, 1, flat_of(d[2]))
    add(ctx, f.online, 3, 1, d[3] == 0x30)
    return string.format("flat %d %s", flat_of(d[2]), d[3] == 0x30 and "online" or "offline")
  end,
  [0x96] = function(ctx, d)
    if #d > 1 then add(ctx, f.online_states, 2, #d - 1) end
    return ""
  end,
  [0x97] = function(ctx, d)
    if #d < 6 then return "" end
    add(ctx, f.flat, 2, 1, flat_of(d[2]))
    if d[3] == 0x80 and d[4] == 0x80 and d[5] == 0x80 and d[6] == 0x80 then
      add(ctx, f.online, 3, 4, false)
      return string.format("flat %d offline", flat_of(d[2]))
    end
    add(ctx, f.online, 3, 4, true)
    local k = 57 / 2048
    local s = ((d[3] % 8) * 128 + d[4] % 128) * k
    local w = ((d[5] % 8) * 128 + d[6] % 128) * k
    if s ~= 0 then s = round2(s + (s - 18.2) / 5 + 1.8) end
    if w ~= 0 then w = round2(w + (w - 17.5) / 5 + 1.7) end
    if w > s then w = s - 0.5 end
    add(ctx, f.standby_voltage, 3, 2, s):append_text(string.format(" (%.2f V)", s))
    add(ctx, f.work_voltage, 5, 2, w):append_text(string.format(" (%.2f V)", w))
    return string.format("flat %d online, standby %.2f V, work %.2f V", flat_of(d[2]), s, w)
  end,
  [0xC0] = function(ctx, d)
    if #d < 12 then return "" end
    add(ctx, f.access, 2, 1, d[2] == 0x31)
    local count = unpack_decimal({ d[3], d[4] }) or 0
    add(ctx, f.card_count, 3, 2, count)
    add(ctx, f.master_add, 5, 4, card_text(d, 5))
    add(ctx, f.master_del, 9, 4, card_text(d, 9))
    return string.format("%s, %d cards", d[2] == 0x31 and "access control" or "no access control", count)
  end,
  [0xC1] = function(ctx, d)
    if #d < 3 then return "" end
    local frame = d[3] - 0x30
    add(ctx, f.card_frame, 3, 1, frame)
    local n = math.floor((#d - 3) / 6)
    if frame == 66 and n > 10 then n = 10 end
    local kept = 0
    for k = 0, n - 1 do
      local pos = 4 + 6 * k
      local hi, lo = d[pos + 4], d[pos + 5]
      local card = card_text(d, pos)
      if (hi == 0xFF and (lo == 0xFF or lo == 0xFE)) or card == NO_CARD then
        add(ctx, f.slot, pos, 6, "empty")
      else
        kept = kept + 1
        local code = user_code_text(hi, lo)
        local item = ctx.tree:add(kpl27, range(ctx, pos, 6), "Card " .. card .. ", user code " .. code)
        item:add(f.card, range(ctx, pos, 4), card)
        item:add(f.user_code, range(ctx, pos + 4, 2), code)
      end
    end
    return string.format("frame %d, %d cards", frame, kept)
  end,
  [0xC8] = function(ctx, d)
    if #d < 5 then return "" end
    local card = card_text(d, 2)
    if card == NO_CARD then card = "" end
    add(ctx, f.card, 2, 4, card)
    return card == "" and "no card" or card
  end,
}
for code = 0xC2, 0xC9 do
  if code ~= 0xC8 then decode.from_station[code] = outcome end
end

local function dissect_frame(tvb, pinfo, tree, start, to_station)
  local raw = {}
  for i = start, tvb:len() - 1 do raw[#raw + 1] = tvb(i, 1):uint() end
  local code = raw[2] or 0
  local name = command_name(code, to_station)
  local ft = tree:add(kpl27, tvb(start), "Frame: " .. name)
  ft:add(f.stx, tvb(start, 1))
  if #raw < 6 then
    ft:add_proto_expert_info(ef.short)
    return name .. " (cut short)"
  end
  ft:add(f.cmd, tvb(start + 1, 1))
  ft:add(f.cmd_name, tvb(start + 1, 1), name)
  local n = unpack_decimal({ raw[3], raw[4] })
  if not n then
    ft:add(f.len, tvb(start + 2, 2), 0):add_proto_expert_info(ef.bad_len)
    return name .. " (bad length)"
  end
  ft:add(f.len, tvb(start + 2, 2), n)
  local bytes, removed, lowered, _, next_i = unstuff(raw, not to_station)
  if not lowered or next_i + 1 > #raw then
    ft:add_proto_expert_info(ef.short)
    return name .. " (cut short)"
  end
  -- The data: from the burst when nothing was doubled, else undone in a tvb of its own.
  local data_tvb, data_base
  if #removed == 0 then
    data_tvb, data_base = tvb, start + 4
  else
    local ba = ByteArray.new()
    ba:set_size(n)
    for i = 1, n do ba:set_index(i - 1, bytes[4 + i]) end
    data_tvb = ba:tvb("Data, doubled bytes undone")
    data_base = 0
    local dt = ft:add(f.doubled, tvb(start + removed[1] - 1, 1), #removed)
    for _, pos in ipairs(removed) do
      dt:add(kpl27, tvb(start + pos - 1, 1), string.format("Copy of 0x%02X at byte %d removed", raw[pos], pos))
    end
  end
  if n > 0 then ft:add(f.data, data_tvb(data_base, n)) end
  local sent_sum = raw[next_i]
  local want = checksum_of(bytes, 4 + n)
  local got = (sent_sum - lowered) % 256
  local cs = ft:add(f.checksum, tvb(start + next_i - 1, 1), sent_sum)
  if #removed > 0 then cs:append_text(string.format(" (0x%02X without the doubled copies)", got)) end
  local ok = got == want
  local csok = ft:add(f.checksum_ok, tvb(start + next_i - 1, 1), ok)
  if not ok then
    csok:append_text(string.format(" (should be 0x%02X)", want))
    csok:add_proto_expert_info(ef.bad_checksum, string.format("Bad checksum: 0x%02X, should be 0x%02X", got, want))
  end
  local etx = raw[next_i + 1]
  local et = ft:add(f.etx, tvb(start + next_i, 1))
  if etx ~= ETX then et:add_proto_expert_info(ef.no_etx) end

  local d = {}
  for i = 1, n do d[i] = bytes[4 + i] end
  local summary = ""
  if n > 0 and code ~= 0xB0 and code ~= 0xB1 and code ~= 0x93 and code ~= 0x94 and code ~= 0x38 and code ~= 0x91 then
    ft:add(f.param_ver, data_tvb(data_base, 1), string.char(d[1]))
  end
  local decoder = (to_station and decode.to_station or decode.from_station)[code]
  if decoder then
    local ctx = { tvb = data_tvb, base = data_base, tree = ft, code = code }
    summary = decoder(ctx, d) or ""
  end
  local info = name
  if summary ~= "" then info = info .. ": " .. summary end
  if not ok then info = info .. " [bad checksum]" end
  ft:set_text("Frame: " .. info)
  return info
end

function kpl27.dissector(tvb, pinfo, tree)
  if tvb:len() < 1 then return 0 end
  pinfo.cols.protocol = "KPL27"
  local dir = tvb(0, 1):uint()
  local root = tree:add(kpl27, tvb(), "KPL27 bus")
  root:add(f.direction, tvb(0, 1))
  if dir == 2 then
    local text = tvb(1):string(ENC_UTF_8)
    root:add(f.event, tvb(1), text)
    pinfo.cols.info = "Link event: " .. text
    return tvb:len()
  end
  local to_station = dir == 0
  pinfo.cols.src = to_station and "PC" or "Station"
  pinfo.cols.dst = to_station and "Station" or "PC"
  if tvb:len() < 2 then
    pinfo.cols.info = "(empty)"
    return tvb:len()
  end
  local first = tvb(1, 1):uint()
  local info
  if tvb:len() == 2 and first == PROBE then
    root:add(f.link, tvb(1, 1), "link probe")
    info = "link probe"
  elseif tvb:len() == 2 and first == ANSWER then
    root:add(f.link, tvb(1, 1), "link answer")
    info = "link answer"
  else
    local start
    for i = 1, tvb:len() - 1 do
      if tvb(i, 1):uint() == STX then start = i break end
    end
    if start and start > 1 then root:add(f.noise, tvb(1, start - 1)) end
    if start then
      info = dissect_frame(tvb, pinfo, root, start, to_station)
      if start > 1 then info = "noise, then " .. info end
    else
      root:add(f.noise, tvb(1))
      info = "noise"
    end
  end
  root:append_text(": " .. info)
  pinfo.cols.info = info
  return tvb:len()
end

local encap = (wtap_encaps and wtap_encaps.USER0) or wtap.USER0
DissectorTable.get("wtap_encap"):add(encap, kpl27)
