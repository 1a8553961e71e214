#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose inputs are binary records (channel mappings,
command packets, log pieces, zip archives). Layouts follow the records the peers write."""
import io
import os
import struct
import sys
import zipfile

root = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(root, target, "corpus")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- channel mapping: free/filled heads, tails, flags, then 32 links of (next, prev, self) ----
SLOTS = 32


def mapping(free, filled):
    def ends(lst):
        return (lst[0], lst[-1]) if lst else (-1, -1)
    links = [[-1, -1, i] for i in range(SLOTS)]
    for lst in (free, filled):
        for k, x in enumerate(lst):
            links[x][0] = lst[k + 1] if k + 1 < len(lst) else -1
            links[x][1] = lst[k - 1] if k > 0 else -1
    fh, ft = ends(free)
    qh, qt = ends(filled)
    head = struct.pack("<iiiiii", fh, ft, 0, qh, qt, 0)
    return head + b"".join(struct.pack("<iii", *l) for l in links)


ops = bytes([1, 1, 3, 0, 0, 1, 0, 2, 0, 0])
put("ipc_channel", "fresh", mapping(list(range(SLOTS)), []) + ops)
put("ipc_channel", "three_filled", mapping(list(range(3, SLOTS)), [0, 1, 2]) + ops)
put("ipc_channel", "all_filled_overwrite", mapping([], list(range(SLOTS))) + bytes([3, 3, 0, 3, 0]))
put("ipc_channel", "link_out_of_range", mapping(list(range(SLOTS)), [])[:24] + struct.pack("<iii", 99, -1, 0) + ops)

# ---- capture commands: int32 type, 4 unused bytes, 1024 argument bytes ----


def command(kind, fields=()):
    b = bytearray(1032)
    struct.pack_into("<i", b, 0, kind)
    for off, fmt, val in fields:
        struct.pack_into("<" + fmt, b, off, val)
    return bytes(b)


def packed_list(values):
    return struct.pack("<H", len(values)) + b"".join(struct.pack("<i", v) for v in values)


start = bytearray(command(5, [(8, "i", 1), (16, "i", 2), (60, "i", 15), (64, "i", 1920), (68, "i", 1080),
                              (72, "i", 96), (80, "i", 0)]))
lists = b"".join(packed_list(v) for v in ([101, 102], [7], [], [4242], [], []))
start[120:120 + len(lists)] = lists
init = command(0, [(8, "H", 1), (10, "H", 1), (12, "H", 0), (14, "H", 8), (16, "i", 1234)])
source = bytearray(command(16, [(8, "B", 1), (12, "q", 2)]))
src_lists = b"".join(packed_list(v) for v in ([5, 6, 7], [], [99], []))
source[24:24 + len(src_lists)] = src_lists
put("capture_host_commands", "init_start_stop",
    init + bytes(start) + command(9, [(8, "i", 30)]) + command(11) + command(8))
put("capture_host_commands", "windows_and_processes",
    init + bytes(start) + b"".join(command(t, [(8, "i", 0x1000 + t)]) for t in range(17, 29)) + bytes(source))
put("capture_host_commands", "options",
    init + command(13, [(8, "i", 0xFF00FF)]) + command(14, [(8, "i", 0x00FF00)]) + command(10, [(8, "i", 1280), (12, "i", 720)])
    + command(15, [(8, "i", 1)]) + command(30, [(8, "i", 1)]) + command(31, [(8, "i", 2)]) + command(6) + command(7)
    + command(29) + command(32) + command(4, [(8, "i", 5)]) + command(2) + command(3))
put("host_records", "start_record", bytes(start))
put("host_records", "source_record", bytes(source))
rects = bytearray(1032)
struct.pack_into("<ii", rects, 0, 7, 0)
struct.pack_into("<i", rects, 8, 2)
struct.pack_into("<iiiii", rects, 12, 1, 0, 0, 100, 100)
struct.pack_into("<iiiii", rects, 32, 2, 10, 10, 50, 60)
put("host_records", "rects_event", bytes(rects))
frame = struct.pack("<iii4i4iII B3x q iiii", 8, 1920, 1080, 1920, 960, 960, 0, 0, 1920 * 1080,
                    1920 * 1080 * 5 // 4, 0, 1920 * 1080 * 3 // 2, 80, 1, 123456789, 0, 0, 1920, 1080)
put("host_records", "frame_record_i420", frame)

# ---- log pieces: flags, int32 size, then (first piece) int32 level and text ----


def pieces(level, text):
    out = []
    first = text[:499]
    rest = text[499:]
    flags = 1 | (2 if not rest else 0)
    c = bytearray(512)
    c[0] = flags
    struct.pack_into("<ii", c, 4, len(first) + 4, level)
    c[12:12 + len(first)] = first
    out.append(bytes(c))
    while rest:
        part, rest = rest[:503], rest[503:]
        c = bytearray(512)
        c[0] = 0 if rest else 2
        struct.pack_into("<i", c, 4, len(part))
        c[8:8 + len(part)] = part
        out.append(bytes(c))
    return b"".join(out)


put("log_chunks", "short_line", pieces(3, b"[4711:4712] ScreenShareHost::init, ipc_id=jix_host_1"))
put("log_chunks", "long_line", pieces(2, b"[1:2] " + b"x" * 1300))
put("log_chunks", "two_lines", pieces(1, b"first") + pieces(4, b"second " * 100))

# ---- remote-input commands: 40-byte packet head, int32 type, 128 argument bytes ----


def fenn(kind, fields=()):
    b = bytearray(172)
    b[0:7] = b"Command"
    struct.pack_into("<i", b, 40, kind)
    for off, fmt, val in fields:
        struct.pack_into("<" + fmt, b, 40 + off, val)
    return bytes(b)


put("input_host_commands", "mouse_moves_and_clicks",
    fenn(0, [(12, "i", 1)]) + fenn(2) + fenn(5, [(4, "i", 0), (8, "i", 0), (12, "f", 100.5), (16, "f", 200.0)])
    + fenn(5, [(4, "i", 1), (8, "i", 1), (12, "f", 100.0), (16, "f", 200.0)])
    + fenn(5, [(4, "i", 2), (8, "i", 1), (12, "f", 300.0), (16, "f", 250.0)])
    + fenn(5, [(4, "i", 3), (8, "i", 1), (12, "f", 300.0), (16, "f", 250.0)]))
put("input_host_commands", "wheel_and_keys",
    fenn(5, [(4, "i", 4), (20, "f", 0.0), (24, "f", -120.0)]) + fenn(6, [(4, "i", 1), (8, "i", 0x41), (12, "i", 0x03)])
    + fenn(6, [(4, "i", 1), (8, "i", 0x5B), (12, "i", 0x1F)]) + fenn(1))

if __name__ == "__main__" and len(sys.argv) > 1:
    print("seeds written under", root)

# ---- SDK configuration files: a first byte choosing the file, then its text ----
put("sdk_config_files", "config_ini", b"\x00" + b"""# written by the installer
MeetingMode = 1;
LogLevel = 3;
ServerTime = 1700000000000L;
enableSignalLog = 0;
debugMode = 1;
ui = {
  VideoCaptureProfile = "720p";
  VideoSubscribeProfile = "360p";
};
""")
put("sdk_config_files", "config_ini_bad", b"\x00MeetingMode = ;\nui = { x = ")
put("sdk_config_files", "anti_fraud", b"\x01tip = \"do not share codes\";\ncount = 2;\n")
put("sdk_config_files", "uiconfig", b"\x02[ui]\nMainDefaultWidth=1280\nMainDefaultHeight=720\n[Main]\nMainDefaultWidth=99999\n; note\n")
put("sdk_config_files", "uiconfig_bad", b"\x02[ui\nMainDefaultWidth\n")
put("sdk_config_files", "version_json", b"\x03{\"version\": \"5.12.3.1024\", \"build\": 7}")
put("sdk_config_files", "version_json_odd", b"\x03{\"version\": 5}")

# ---- language packages: a first byte choosing the file, then its text ----
xml = """<?xml version="1.0" encoding="utf-8"?>
<Language>
  <Group name="main">
    <Text id="1" text="\u52a0\u5165\u4f1a\u8bae" tooltip="\u70b9\u51fb\u52a0\u5165" tipvalue="x"/>
    <Text id="2" text="Leave"/>
    <Text id="1001" text="Mute &amp; unmute"/>
  </Group>
  <Text id="20000" text="nested"><Text id="3" text="inner"/></Text>
</Language>
""".encode("utf-8")
put("sdk_language", "zh_cn_xml", b"\x00" + xml)
put("sdk_language", "en_us_xml", b"\x02" + xml.replace("\u52a0\u5165\u4f1a\u8bae".encode(), b"Join"))
put("sdk_language", "kit_zh_ini", b"\x03[lang]\nok=\xe7\xa1\xae\xe5\xae\x9a\ncancel=\xe5\x8f\x96\xe6\xb6\x88\n")
put("sdk_language", "kit_en_ini", b"\x04[lang]\nok=OK\ncancel=Cancel\ntitle=Meeting\n[other]\nok=no\n")


# ---- zip archives of downloaded packages ----
def zipped(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


put("zip_names", "package", zipped([("skin/", b""), ("skin/a.png", b"\x89PNG...."), ("readme.txt", b"hello " * 50)]))
put("zip_names", "escaping_names", zipped([("../up.txt", b"x"), ("/abs.txt", b"y"), ("ok/../../z", b"z"),
                                           ("a\\..\\..\\w", b"w"), ("fine.txt", b"f")]))
put("zip_names", "stored", zipped([("only.bin", bytes(range(256)))]))

# ---- network framework: address texts, resolver answers, proxy settings ----
for i, text in enumerate([b"127.0.0.1:8080", b"[::1]:443", b"10.0.0.1", b"meet.example.com:80", b"1.2.3.4:99999",
                          b"[fe80::1]:1", b"[::ffff:1.2.3.4]:65535", b"255.255.255.255:0", b"host:"]):
    put("network_address", "addr_%d" % i, text)


def sin(ip, port=0):
    return struct.pack("<H", socket_af_inet) + struct.pack(">H", port) + bytes(ip) + bytes(8)


socket_af_inet = 2
sin6 = struct.pack("<H", 10) + bytes(2) + bytes(4) + bytes(15) + b"\x01" + bytes(4)
put("network_dns", "one_v4", b"\x00\x10" + sin([10, 0, 0, 1]))
put("network_dns", "mixed", b"\x00\x10" + sin([10, 0, 0, 1]) + b"\x01\x1c" + sin6 + b"\x00\x10" + sin([192, 168, 1, 7]))
put("network_dns", "many_v4", b"".join(b"\x00\x10" + sin([10, 0, 0, i]) for i in range(20)))
put("network_dns", "long_addrlen", b"\x00\x80" + sin([10, 0, 0, 9]) + bytes(112))


def blob(flags, wpad):
    def text(s):
        return struct.pack("<I", len(s)) + s
    return struct.pack("<III", 70, 3, flags) + text(b"server:1") + text(b"<local>") + text(b"http://cfg/proxy.pac") \
        + struct.pack("<I", 0) + text(wpad)


sep = b"\x01"
put("network_proxy", "ie_manual", b"\x01" + sep.join([b"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" %1",
                                                     b"http=proxy:8080;https=proxy:8443;socks=s:1080", b"<local>;*.corp",
                                                     b"http://cfg/x.pac", blob(0x09, b"http://wpad/wpad.dat")]))
put("network_proxy", "bare_server", b"\x01" + sep.join([b"firefox.exe", b"proxyhost:3128", b"", b"", blob(0x01, b"")]))
put("network_proxy", "disabled_cut_blob", b"\x00" + sep.join([b"iexplore.exe", b"a:80", b"", b"http://x/y.pac", blob(0x08, b"http://w/w.dat")[:30]]))

# ---- the key's answers: a status byte per request, then the data a data-in request reads ----
def answer(data=None, status=0):
    """Status byte, then for a data-in request its 512-byte (or longer) area."""
    if data is None:
        return bytes([status])
    return bytes([status]) + data.ljust(max(512, len(data)), b"\0")


table = bytearray(32)
table[0] = 2
table[1], table[2] = 2, 1
table[4:8] = (16).to_bytes(4, "big")
table[12:16] = (131072).to_bytes(4, "big")
version = b"USBFirmware 1.0.13 QEV"
old_version = b"USBFirmware 1.0.2"
verified = bytes([0xC0, 0x0A, 0x0A])
challenge = bytes(range(1, 32))
session = (answer(bytes(table)) + answer(version)
           + answer(challenge) + answer() + answer(verified)                   # log in
           + answer(b"\0\0\0\0What is it?")                                   # question
           + answer(verified) + answer() + answer(bytes(range(256)) * 4) + answer()  # read 2 sectors
           + answer() + answer(bytes(4096)) + answer()                          # read 8 sectors
           + answer() + answer() + answer()                                     # write a sector
           + answer() + answer(verified)                                        # change PIN
           + answer() + answer(bytes([0x00, 0x0A, 0x03]))                       # unlock refused
           + answer())                                                          # log out
put("ukey_key_answers", "session", session)
put("ukey_key_answers", "old_firmware_login_refused",
    answer(bytes(table)) + answer(old_version) + answer(challenge) + answer() + answer(bytes([0x00, 0x09, 0x0A])))
put("ukey_key_answers", "scsi_check_condition", answer(bytes(table)) + answer(version) + answer(challenge) + answer(status=0xC2))
bad_table = bytearray(table)
bad_table[0] = 3
bad_table[3] = 1
bad_table[20:24] = (0xFFFFFFFF).to_bytes(4, "big")
put("ukey_key_answers", "three_areas_huge", answer(bytes(bad_table)) + answer(version) + answer(challenge) + answer() + answer(verified))


# ---- the item store: a 1024-byte head (count, then 64-byte key slots), 256-byte values ----
def store(items):
    head = bytearray(1024)
    head[0:len(str(len(items)))] = str(len(items)).encode()
    values = b""
    for i, (k, v) in enumerate(items):
        head[64 * (i + 1):64 * (i + 1) + len(k)] = k
        values += v.ljust(256, b"\0")
    return bytes(head) + values


put("ukey_item_store", "two_items", store([(b"token", b"abc123"), (b"name", b"Alice")]))
put("ukey_item_store", "full", store([(b"k%d" % i, b"v%d" % i) for i in range(15)]))
over = bytearray(store([(b"a", b"1")]))
over[0:4] = b"99\0\0"
put("ukey_item_store", "count_too_big", bytes(over))
put("ukey_item_store", "head_only", store([(b"token", b"x")])[:1024])

# ---- whiteboard messages (one per line) and saved record files ----
import base64  # noqa: E402

style = '"style":{"fillcolor":255,"filltype":"solid","linecolor":16711680,"linewidth":3}'
d = '"data":[1.5,2.5,30.0,40.0]'


def draw(obj, seq=3, page="0 65536"):
    return ('{"cmd":"draw","name":"ann","nodeId":"7","ntpTime":"2024-01-02T03:04:05.005Z","objSeq":%d,"object":%s,'
            '"pageId":"%s","timestamp":0,"userId":"5","version":2}' % (seq, obj, page))


messages = [
    draw('{%s,"order":"front","orderTime":"2024-01-02T03:04:05.005Z","rgn":[0.0,0.0,10.0,20.0],"shape":"pen",%s,"visible":true}' % (d, style)),
    draw('{%s,"shape":"rect",%s}' % (d, style), 4),
    draw('{%s,"font":{"color":65535,"data":"Zm9u","format":"bold","size":24},"shape":"text","text":"h\u00e9"}' % d, 5),
    draw('{"image":{"backHost":"h2","height":30,"host":"h1","url":"img1","width":40},"shape":"stamp"}', 6),
    draw('{"shape":"video","video":{"url":"http://m/v.mp4"}}', 7),
    '{"cmd":"message","from":"12ab","message":"aGk="}',
    '{"cmd":"gettoken","userId":"42","name":"bob"}',
    '{"cmd":"rolechanged","userId":"42"}',
    '{"cmd":"setting","version":2,"setting":{"curpage":"1 1","pageId":"1 1","ver":9}}',
    '{"cmd":"resource","resource":{"list":["default"]},"resourceId":"activeDoc","resourceType":"active","userId":"5"}',
    '{"cmd":"resource","resource":{"thumbUrl":["a","b"]},"resourceId":"d-thumbUrl","resourceType":"thumbUrl","userId":"5"}',
    '{"cmd":"resource","resourceType":"synchronizer","resourceId":"s","resource":{"synchronizer":{"userId":"5"}}}',
    '{"cmd":"resource","resource":{"creator":"3","curpage":"x","name":"doc","pagelist":["x"],"url":"u"},"resourceId":"d","resourceType":"doc","userId":"3"}',
]
put("whiteboard_messages", "drawings", "\n".join(messages[:5]).encode())
put("whiteboard_messages", "session", "\n".join(messages[5:]).encode())
put("whiteboard_messages", "all", "\n".join(messages).encode())


def record(texts):
    out = b""
    for t in texts:
        b = base64.b64encode(t.encode())
        out += struct.pack(">I", len(b)) + b
    return out


# A long pen stroke and a member whose name is far wider than any screen, with that member's cursor
# (the controller here draws on shape doubles: these reach the messages' readers, not the drawers).
stroke = ",".join("%d.0,%d.0" % (i % 1500, (i * 7) % 800) for i in range(2000))
put("whiteboard_messages", "long_pen_stroke",
    draw('{"data":[%s],"order":"front","orderTime":"2024-01-02T03:04:05.005Z","shape":"pen",%s,"visible":true}'
         % (stroke, style), 8).encode())
put("whiteboard_messages", "long_member_name_cursor", "\n".join([
    '{"cmd":"gettoken","userId":"42","name":"%s"}' % ("W" * 5000),
    '{"cmd":"resource","resource":{"color":255,"type":"pen","x":10.0,"y":20.0},"resourceId":"42-cursor",'
    '"resourceType":"cursor","userId":"42"}']).encode())

# Laser points of more users than the board keeps, each named only by its resource id.
put("whiteboard_messages", "many_laser_users", "\n".join(
    '{"cmd":"resource","resource":{"x":1.0,"y":2.0},"resourceId":"%d-laserPointer",'
    '"resourceType":"laserPointer","userId":"42"}' % (1000 + i) for i in range(300)).encode())

# Cursors of many members (the target reads 64 lines), with colours given as floats, negatives and numbers
# past 32 bits, tool kinds of every name, a cursor cleared and one moved again.
cursor = ('{"cmd":"resource","resource":{"color":%s,"type":"%s","x":%s,"y":%s},"resourceId":"%s-cursor",'
          '"resourceType":"cursor","userId":"42"}')
kinds = ["draw", "erase", "text", "select", "pen", ""]
cursors = [cursor % (c, kinds[i % len(kinds)], x, y, u) for i, (c, x, y, u) in enumerate([
    ("255", "10.0", "20.0", "42"), ("4294967295.5", "-1e30", "1e30", "43"), ("-1", "0", "0", "44"),
    ("18446744073709551616", "3.5", "4.5", "45"), ("1e300", "1", "2", "99999999999999999999")])]
cursors += [cursor % ("16711935", "draw", "1.0", "1.0", 1000 + i) for i in range(50)]
cursors += ['{"cmd":"clear","userId":"9","objType":"resource","resourceType":"cursor","clearType":0,'
            '"id":["1000-cursor","43-cursor"]}', cursor % ("1", "erase", "5.0", "6.0", "1000")]
put("whiteboard_messages", "many_cursors", "\n".join(cursors).encode())

put("whiteboard_records", "drawings", record(messages[:5]))
put("whiteboard_records", "all", record(messages))
put("whiteboard_records", "cut_record", record(messages[:2])[:-10])

# ---- Content-Range values of partial answers ----
for i, text in enumerate([b"bytes 1000-307199/307200", b"bytes 0-0/*", b"BYTES 5-9/10", b"bytes */307200",
                          b"bytes 100000-307199/307700"]):
    put("download_content_range", "range_%d" % i, text)

# ---- transcoder recordings: 36-byte header, then blocks (u8 type, u32 ms, u32 length, body) ----


def zqr_header(audio_format=0, width=1280, height=720):
    return (struct.pack(">IBBQQHHBB", 0x6B787264, 1, 0, 0, 0, width, height, 26, audio_format)
            + struct.pack(">Q", 0))


def zqr_block(kind, ts, body):
    return struct.pack(">BII", kind, ts, len(body)) + body


seq20 = bytes(range(1, 21))
pcm = zqr_block(0, 10, struct.pack(">BBBI", 3, 2, 2, 44100) + seq20)
encoded = zqr_block(0, 10, struct.pack(">BQI", 3, 123456789012, 1024) + seq20)
video = zqr_block(1, 20, struct.pack(">QIBBBB", 42, 7, 0, 0, 1, 0) + bytes(range(30)))
screen = zqr_block(2, 30, struct.pack(">QIBBBB", 43, 0, 0, 0, 0, 1) + bytes(range(31)))
board = zqr_block(3, 40, struct.pack(">IBB", 24, 0, 1) + b"orvo-annotation-share-42" + seq20[:5])
events = (zqr_block(4, 50, bytes([1, 2])) + zqr_block(4, 51, bytes([2]) + struct.pack(">QQ", 42, 43))
          + zqr_block(4, 52, bytes([3, 1])) + zqr_block(4, 53, bytes([4]) + struct.pack(">Q", 42))
          + zqr_block(4, 54, bytes([5, 0, 2, 2]) + struct.pack(">II", 48000, 8)))
put("transcoder_job", "every_block_pcm", zqr_header(0) + pcm + video + screen + board + events)
put("transcoder_job", "every_block_encoded", zqr_header(1) + encoded + video + board)
put("transcoder_job", "unknown_type_then_video", zqr_header() + zqr_block(9, 1, b"skip me") + video)
put("transcoder_job", "cut_inside_body", zqr_header() + video[:-5])
put("transcoder_job", "length_past_end", zqr_header() + struct.pack(">BII", 1, 5, 0xFFFFFFF0) + bytes(16))
put("transcoder_job", "short_sub_header", zqr_header() + zqr_block(3, 1, bytes(3)))
put("transcoder_job", "event_odd_asl", zqr_header() + zqr_block(4, 1, bytes([2]) + bytes(11)))
# The media dispatch takes the same recordings; canvases past what the video unit makes are refused
# at the first media block.
put("transcoder_dispatch", "regression_canvas_8192x8192", zqr_header(0, 8192, 8192) + pcm)
put("transcoder_dispatch", "regression_canvas_side_past_encoder", zqr_header(0, 16400, 16) + pcm)

# ---- QUIC stream data and reliable-TCP PDUs: a reader byte, then pieces of [u8 length][bytes] ----


def quic_pdu(kind, body=b"", version=1):
    return struct.pack(">BBI", version, kind, 6 + len(body)) + body


def pieces(data, *cuts):
    out, last = b"", 0
    for c in list(cuts) + [len(data)]:
        out += bytes([c - last]) + data[last:c]
        last = c
    return out


stream = quic_pdu(2, b"hello") + quic_pdu(1) + quic_pdu(2) + quic_pdu(2, bytes(range(40))) + quic_pdu(3)
put("network_quic", "stream_whole", b"\x00" + pieces(stream))
put("network_quic", "stream_split", b"\x00" + pieces(stream, 3, 9, 20, 47))
put("network_quic", "stream_bad_length", b"\x00" + pieces(quic_pdu(2, b"x") + struct.pack(">BBI", 1, 2, 3)))
put("network_quic", "stream_unknown_type", b"\x00" + pieces(quic_pdu(9, b"abc") + quic_pdu(2, b"z")))
put("network_quic", "retry_token", b"\x01" + bytes([8]) + bytes(range(8)) + b"\xB6" + bytes(range(1, 61)))
put("network_quic", "retry_short_token", b"\x01" + bytes([4]) + b"abcd" + b"\xB6" + bytes(20))
put("network_quic", "cid", b"\x02" + bytes([0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3]))
put("network_quic", "cid_short", b"\x02" + b"\x40")
rlb = (b"A" + struct.pack("<HHHI", 1, 2, 3, 4) + b"B" + struct.pack("<IHHI", 0, 2, 3, 4) + b"C"
       + b"D" + struct.pack("<H", 7) + b"E" + struct.pack("<I", 3) + b"abc"
       + b"F" + struct.pack("<HI", 1, 2) + b"xy" + b"G" + struct.pack("<HI", 2, 0)
       + b"H" + struct.pack("<I", 99) + b"I" + struct.pack("<H", 15))
put("network_quic", "rlbtcp_every_pdu", b"\x03" + pieces(rlb))
put("network_quic", "rlbtcp_split", b"\x03" + pieces(rlb, 1, 5, 12, 30, 41))
put("network_quic", "rlbtcp_data_past_end", b"\x03" + pieces(b"E" + struct.pack("<I", 1000) + b"abc"))

# ---- monitor EDID blocks (four 18-byte descriptors from offset 54; FC holds the name) and paths ----


def edid(name=None, size=128):
    b = bytearray(size)
    b[0:8] = b"\x00\xff\xff\xff\xff\xff\xff\x00"
    if name is not None:
        text = (name.encode() + b"\n").ljust(13, b" ")[:13]
        b[72:90] = b"\x00\x00\x00\xfc\x00" + text
    return bytes(b)


put("sharehost_engine_window", "edid_named", edid("Panel 27"))
put("sharehost_engine_window", "edid_long_name", edid("ABCDEFGHIJKLMNOP"))
put("sharehost_engine_window", "edid_unnamed", edid())
put("sharehost_engine_window", "edid_extension", edid("Panel 27", 256))
put("sharehost_engine_window", "path", b"\\\\?\\DISPLAY#ABC1234#5&2b&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}")
put("sharehost_engine_window", "path_short", b"\\\\?\\DISPLAY#abc1234#5&2b")

# ---- Base64 texts ----
for i, text in enumerate([b"aGVsbG8gd29ybGQ=", b"aGVs\r\nbG8=", b"YQ", b"Y", b"@@@@", b"iVBORw0KGgoAAAANSUhEUg==", b""]):
    put("sdk_engine_beauty", "base64_%d" % i, text)

# ---- glyph data of text shapes: mode byte, then the decoded data or the payload ----
def glyph_box(code, w, h):
    blob = struct.pack(">IhhhhhBhhBhhBhhBi", 0, 1, 4, 3, 0, -h * 32, 1, 0, h * 32, 1, w * 64, h * 32, 1,
                       w * 64, -h * 32, 1, w + 2)
    return struct.pack(">II", code, len(blob)) + blob + struct.pack(">I", 40 + code)


def glyph_payload(line_height, glyphs, kerning=()):
    out = struct.pack(">III", int(line_height * 65536), len(glyphs), len(kerning)) + b"".join(glyphs)
    return out + b"".join(struct.pack(">IIi", a, b, k) for a, b, k in kerning)


def glyph_data(payload):
    import zlib
    return struct.pack(">I", len(payload)) + zlib.compress(payload)


text_payload = glyph_payload(30.5, [glyph_box(ord("H"), 12, 20), glyph_box(ord("i"), 4, 18), glyph_box(0x4E2D, 20, 20),
                                    struct.pack(">II", 32, 12) + struct.pack(">Ihhi", 0, 0, 0, 9) + struct.pack(">I", 3)],
                             [(40 + ord("H"), 40 + ord("i"), -64)])
put("whiteboard_drawing_text", "data_text", b"\x00" + glyph_data(text_payload))
put("whiteboard_drawing_text", "data_text_twice_flipped", b"\x06" + glyph_data(text_payload))
put("whiteboard_drawing_text", "payload_text", b"\x01" + text_payload)
put("whiteboard_drawing_text", "payload_empty", b"\x01" + glyph_payload(0, []))
put("whiteboard_drawing_text", "payload_tall", b"\x03" + glyph_payload(1000, [glyph_box(ord("a"), 500, 190)] * 3))
# Thousands of records of one large outline, each under a code of its own, at rows that stack every
# bitmap on the first (1/65536) or leave the later ones no room (100): what they take must stay
# within what one atlas holds, and the bounded fuzz run fails on a receiver that keeps them all.
many_large = [glyph_box(0x100 + i, 511, 1000) for i in range(6000)]
put("whiteboard_drawing_text", "data_many_large_glyphs_stacked", b"\x00" + glyph_data(glyph_payload(1 / 65536, many_large)))
put("whiteboard_drawing_text", "data_many_large_glyphs_no_room", b"\x00" + glyph_data(glyph_payload(100, many_large)))
put("whiteboard_drawing_text", "payload_codes_repeated", b"\x01" + glyph_payload(30, [glyph_box(ord("a"), 10, 20)] * 2))

# ---- requests another process sends to this process's window listener ----
def window_request(op, msg=0, wparam=0, lparam=0, dw=0, payload=b"", cb=None, hwnd=0):
    cb = len(payload) if cb is None else cb
    return struct.pack("<IIQIIQqQII", 0x51455657, op, hwnd, msg, 0, wparam, lparam, dw, cb, 0) + payload


put("win32_window_requests", "copydata_link", window_request(1, 0x4A, 0x20002, 0, 1, b"halvora2.0://join?cid=123/\0"))
put("win32_window_requests", "copydata_empty", window_request(1, 0x4A, 0, 0, 2))
put("win32_window_requests", "copydata_short", window_request(1, 0x4A, 0, 0, 1, b"halvora2.0://", cb=100))
put("win32_window_requests", "copydata_oversized", window_request(1, 0x4A, 0, 0, 1, b"x", cb=(64 << 20) + 1))
put("win32_window_requests", "bring_forward", window_request(1, 3028))
put("win32_window_requests", "publish_ready", window_request(1, 3032, 7, -1))
put("win32_window_requests", "close", window_request(1, 0x10))
put("win32_window_requests", "settext_pointer", window_request(1, 0x0C, 0, 0x7ffd12345678))
put("win32_window_requests", "is_window", window_request(2))
put("win32_window_requests", "other_window", window_request(1, 0x400, 1, 2, hwnd=0x7ff00000))
put("win32_window_requests", "bad_magic", b"\0" * 56)
put("win32_window_requests", "truncated", window_request(1, 0x4A, 0, 0, 1, b"ab")[:30])

# ---- pictures: a paletted PNG and BMP with one palette entry and every index past it, and a PNG
# whose image data inflates to far more than its one row ----
def png_chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(w, h, depth, colour, rows, palette=b"", interlace=0):
    import zlib
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))
    if palette:
        out += png_chunk(b"PLTE", palette)
    return out + png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b"")


put("whiteboard_engine_resources", "png-palette-index-past-entries", png(4, 4, 8, 3, b"\x00\xc8\xc8\xc8\xc8" * 4, b"\x10\x20\x30"))
put("whiteboard_engine_resources", "png-1x1-rows-inflate-past", png(1, 1, 8, 0, b"\x00" * 3000000))
put("whiteboard_engine_resources", "png-interlaced-5x3", png(5, 3, 8, 0, b"\x00\x01\x00\x02\x00\x03\x00\x04\x05\x00\x06\x07\x00\x08\x09\x0a\x0b\x0c", interlace=1))
bmp_rows = b"\xc8\xc8\xc8\xc8" * 4
put("whiteboard_engine_resources", "bmp-8bit-index-past-palette",
    b"BM" + struct.pack("<IHHI", 14 + 40 + 4 + len(bmp_rows), 0, 0, 14 + 40 + 4) +
    struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 8, 0, len(bmp_rows), 0, 0, 1, 0) + b"\x30\x20\x10\x00" + bmp_rows)

# ---- pen strokes: mode (bit 0 point by point, bit 1 eraser, bits 2-7 line width), the new region
# as four int16, then steps of (dx, dy) ----
def stroke(mode, region, steps):
    return bytes([mode]) + struct.pack("<hhhh", *region) + b"".join(struct.pack("<bb", dx, dy) for dx, dy in steps)


zigzag = [(3, 4 if i % 2 else -4) for i in range(40)]
put("whiteboard_pen_strokes", "whole_zigzag", stroke(4 << 2, (0, 0, 500, 500), zigzag))
put("whiteboard_pen_strokes", "live_zigzag", stroke(8 << 2 | 1, (50, 60, 20, 10), zigzag))
put("whiteboard_pen_strokes", "eraser_live", stroke(30 << 2 | 3, (0, 0, 1280, 720), zigzag))
square = [(40, 0), (0, 40), (-40, 0), (0, -40)]
put("whiteboard_pen_strokes", "whole_closed_loop", stroke(2 << 2, (10, 10, 90, 90), square))
put("whiteboard_pen_strokes", "one_point", stroke(1 << 2 | 1, (0, 0, 0, 0), [(0, 0)]))
put("whiteboard_pen_strokes", "thin_region", stroke(63 << 2, (-32768, 0, 32767, 0), [(127, -128), (-128, 127)] * 8))
# Tens of thousands of points: each point must cost the same however long the stroke already is.
wave = [(1, (i % 7) - 3) for i in range(40000)]
put("whiteboard_pen_strokes", "live_40000_points", stroke(4 << 2 | 1, (0, 0, 800, 600), wave))
put("whiteboard_pen_strokes", "whole_40000_points", stroke(4 << 2, (0, 0, 800, 600), wave))


# ---- cursor labels: kind, red, green, blue, x / 5, y / 3, then the name (a newline starts the
# name of a later update) ----
def label(kind, rgb, pos, name):
    return bytes([kind, *rgb, *pos]) + name.encode("utf-8", "surrogatepass") if isinstance(name, str) else \
        bytes([kind, *rgb, *pos]) + name


put("whiteboard_cursor_labels", "short_name", label(1, (0, 128, 255), (40, 60), "Ann"))
put("whiteboard_cursor_labels", "black_pen", label(0, (0, 0, 0), (0, 0), "Bo"))
put("whiteboard_cursor_labels", "renamed_cjk", label(3, (200, 10, 10), (255, 255), "李明\n李明 (主持人)"))
put("whiteboard_cursor_labels", "no_image_empty_name", label(5, (255, 255, 255), (10, 10), ""))
put("whiteboard_cursor_labels", "invalid_utf8", label(2, (1, 2, 3), (4, 5), b"\xff\xfe\xc3\x28\xe2\x82\nx\xf0\x9f"))
# Names wider than any screen: cut with an ellipsis, never between the halves of a pair.
put("whiteboard_cursor_labels", "emoji_wider_than_screens", label(4, (10, 200, 10), (100, 100), "\U0001F600" * 3000))
put("whiteboard_cursor_labels", "name_120000_chars", label(1, (0, 128, 255), (40, 60), "M" * 120000))
put("whiteboard_cursor_labels", "renamed_to_200000_chars", label(0, (90, 90, 90), (1, 1), "Ann\n" + "W" * 200000))


# ---- PDF documents: scale byte (0 for 1), start in 255ths of the height, then the file ----
def pdf(pages):
    """A PDF 1.4 file of (width, height, black square or None) pages with a correct xref table."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for w, h, square in pages:
        n = len(objects) + 1
        kids.append("%d 0 R" % n)
        if square:
            content = "0 0 0 rg %g %g %g %g re f\n" % square
            objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R >>" % (w, h, n + 1))
            objects.append("<< /Length %d >>\nstream\n%sendstream" % (len(content), content))
        else:
            objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] >>" % (w, h))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(pages))
    out = "%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objects):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (i + 1, o)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % off for off in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out.encode("latin-1")


three = pdf([(612, 792, (100, 592, 100, 100)), (306, 792, (50, 642, 100, 100)), (612, 396, None)])
put("whiteboard_pdf_pages", "three_pages", b"\x00\x00" + three)
put("whiteboard_pdf_pages", "three_pages_small_scale", b"\x01\x40" + three)
put("whiteboard_pdf_pages", "three_pages_zoomed_past_end", b"\xff\xf0" + three)
put("whiteboard_pdf_pages", "rotated_page", b"\x00\x00" + three.replace(b"/Type /Page /Parent", b"/Type /Page /Rotate 90 /Parent", 1))
put("whiteboard_pdf_pages", "not_a_pdf", b"\x00\x00" + b"%PDF-1.4\nnothing here\n")
put("whiteboard_pdf_pages", "truncated", b"\x00\x00" + three[: len(three) // 2])
# A page and thousands under a row tall, viewed from 300 rows above page 1's end: each draw loads
# the pages that take rows of the view, not every later page.
thin = [(612, 792, (100, 592, 100, 100))] + [(612, 0.4, None)] * 3000
put("whiteboard_pdf_pages", "page_and_3000_thin_pages", b"\x00\x48" + pdf(thin))
