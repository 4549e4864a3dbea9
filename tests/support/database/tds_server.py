#!/usr/bin/env python3
"""A scripted SQL Server for the tests: enough of TDS 7.x on 127.0.0.1 for the FreeTDS ODBC driver
to log in (pre-login without encryption, LOGIN7, login acknowledgement and environment changes),
to run SQL batches, RPC calls (sp_executesql, sp_prepexec, sp_execute, sp_unprepare) and
transaction manager requests, and to be cancelled by an attention.

Every statement is answered from a script (JSON, --script), read again before each request so a
test may change it between calls. A rule names a statement ("sql": the whole text, blanks at
both ends ignored; or "contains": a fragment) and its answer: a list of results in order, each
one of
    {"columns": [{"name": "a", "type": "int"}, ...], "rows": [[1], ...]}
    {"rowcount": 3}
    {"info": "text", "number": 0}
    {"error": "text", "number": 208, "class": 16}
or "hang": N, which answers nothing until the client sends an attention, or for N seconds.
"times": N lets a rule answer N times only. A statement no rule names is answered with an
error and recorded as unexpected. "databases" (a list) makes a login to any other database fail
as on a real server; "login_error" makes every login fail with that text.

The server keeps the transaction state as a server does: a transaction begun by the driver
(transaction manager request) ends with its commit or rollback, or with a batch "COMMIT" or
"ROLLBACK"; "SELECT @@TRANCOUNT" answers from that state.

Every login (its user, password, database, as the server decodes them) and every request goes
as one JSON line to --log, and "PORT n" to standard output once the server accepts connections.
It ends when its standard input closes (the test is gone) or after --lifetime seconds.
"""

import argparse
import datetime
import decimal
import json
import os
import re
import socket
import socketserver
import struct
import sys
import threading
import time

# Packet types.
PT_BATCH = 0x01
PT_RPC = 0x03
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_TRANSACTION = 0x0E
PT_LOGIN7 = 0x10
PT_PRELOGIN = 0x12

# Tokens.
TK_COLMETADATA = 0x81
TK_ERROR = 0xAA
TK_INFO = 0xAB
TK_RETURNVALUE = 0xAC
TK_LOGINACK = 0xAD
TK_ROW = 0xD1
TK_ENVCHANGE = 0xE3
TK_RETURNSTATUS = 0x79
TK_DONE = 0xFD
TK_DONEPROC = 0xFE
TK_DONEINPROC = 0xFF

DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# Polish_CI_AS, the collation of the program's databases: the driver sends text parameters in
# its code page (1250).
COLLATION = bytes([0x15, 0x04, 0xD0, 0x00, 0x00])
PACKET_SIZE = 4096

PROC_NAMES = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
              5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch",
              8: "sp_cursoroption", 9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare",
              12: "sp_execute", 13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare"}


def ucs2(text):
    return text.encode("utf-16-le", "surrogatepass")


def from_ucs2(data):
    return data.decode("utf-16-le", "surrogatepass")


def b_varchar(text):
    data = ucs2(text)
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = ucs2(text)
    return struct.pack("<H", len(data) // 2) + data


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("message too short")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return from_ucs2(self.take(self.u8() * 2))

    def at_end(self):
        return self.pos >= len(self.data)


# --- values of parameters (client to server) -----------------------------------------------

def days_to_date(days, base):
    return base + datetime.timedelta(days=days)


def read_type_info(reader):
    kind = reader.u8()
    info = {"code": kind}
    if kind in (0x30, 0x32, 0x34, 0x38, 0x7F, 0x3B, 0x3E, 0x3D, 0x3A, 0x3C, 0x7A, 0x1F):
        info["fixed"] = {0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3B: 4, 0x3E: 8, 0x3D: 8,
                         0x3A: 4, 0x3C: 8, 0x7A: 4, 0x1F: 0}[kind]
    elif kind in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        info["size"] = reader.u8()
    elif kind == 0x28:
        pass
    elif kind in (0x29, 0x2A, 0x2B):
        info["scale"] = reader.u8()
    elif kind in (0x6A, 0x6C):
        info["size"] = reader.u8()
        info["precision"] = reader.u8()
        info["scale"] = reader.u8()
    elif kind in (0xA7, 0xAF, 0xE7, 0xEF):
        info["size"] = reader.u16()
        reader.take(5)
    elif kind in (0xA5, 0xAD):
        info["size"] = reader.u16()
    elif kind in (0x23, 0x63):
        info["size"] = reader.u32()
        reader.take(5)
    elif kind == 0x22:
        info["size"] = reader.u32()
    else:
        raise ValueError("parameter type 0x%02X not played" % kind)
    return info


def read_plp(reader):
    total = reader.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    chunks = []
    while True:
        size = reader.u32()
        if size == 0:
            break
        chunks.append(reader.take(size))
    return b"".join(chunks)


def type_name(info):
    kind = info["code"]
    names = {0x30: "tinyint", 0x32: "bit", 0x34: "smallint", 0x38: "int", 0x7F: "bigint",
             0x3B: "real", 0x3E: "float", 0x3D: "datetime", 0x3A: "smalldatetime",
             0x3C: "money", 0x7A: "smallmoney", 0x1F: "null", 0x68: "bit", 0x6E: "money",
             0x6F: "datetime", 0x24: "uniqueidentifier", 0x28: "date", 0x29: "time",
             0x2A: "datetime2", 0x2B: "datetimeoffset", 0x6A: "decimal", 0x6C: "numeric",
             0xA7: "varchar", 0xAF: "char", 0xE7: "nvarchar", 0xEF: "nchar", 0xA5: "varbinary",
             0xAD: "binary", 0x23: "text", 0x63: "ntext", 0x22: "image"}
    if kind == 0x26:
        return {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}.get(info["size"], "int")
    if kind == 0x6D:
        return "real" if info["size"] == 4 else "float"
    return names.get(kind, "0x%02X" % kind)


def decode_int(data, signed=True):
    return int.from_bytes(data, "little", signed=signed)


def decode_time(data, scale):
    ticks = int.from_bytes(data, "little")
    micro = ticks * 10 ** 6 // 10 ** scale
    return datetime.time(micro // 3600000000, micro // 60000000 % 60, micro // 1000000 % 60,
                         micro % 1000000)


def decode_fixed(kind, data):
    if kind in (0x30, 0x32):
        return data[0]
    if kind in (0x34, 0x38, 0x7F, 0x26):
        return decode_int(data, signed=kind != 0x30)
    if kind == 0x3B:
        return struct.unpack("<f", data)[0]
    if kind == 0x3E:
        return struct.unpack("<d", data)[0]
    if kind == 0x3D:
        days, ticks = struct.unpack("<iI", data)
        moment = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days,
                                                                    milliseconds=ticks * 10 / 3)
        return moment.isoformat(timespec="milliseconds")
    if kind == 0x3A:
        days, minutes = struct.unpack("<HH", data)
        return (datetime.datetime(1900, 1, 1)
                + datetime.timedelta(days=days, minutes=minutes)).isoformat()
    if kind in (0x3C, 0x7A):
        if len(data) == 8:
            high, low = struct.unpack("<iI", data)
            value = (high << 32) | low
        else:
            value = struct.unpack("<i", data)[0]
        return str(decimal.Decimal(value) / 10000)
    return data.hex()


def read_value(reader, info):
    kind = info["code"]
    if "fixed" in info:
        return decode_fixed(kind, reader.take(info["fixed"])) if info["fixed"] else None
    if kind in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        size = reader.u8()
        if size == 0:
            return None
        data = reader.take(size)
        if kind == 0x26:
            return decode_int(data)
        if kind == 0x68:
            return data[0]
        if kind == 0x6D:
            return decode_fixed(0x3B if size == 4 else 0x3E, data)
        if kind == 0x6E:
            return decode_fixed(0x3C, data)
        if kind == 0x6F:
            return decode_fixed(0x3D if size == 8 else 0x3A, data)
        return data.hex()
    if kind in (0x28, 0x29, 0x2A, 0x2B):
        size = reader.u8()
        if size == 0:
            return None
        data = reader.take(size)
        if kind == 0x28:
            return days_to_date(decode_int(data, False), datetime.date(1, 1, 1)).isoformat()
        scale = info["scale"]
        time_size = size - 3 if kind == 0x2A else (size if kind == 0x29 else size - 5)
        moment = decode_time(data[:time_size], scale)
        if kind == 0x29:
            return moment.isoformat()
        day = days_to_date(decode_int(data[time_size:time_size + 3], False),
                           datetime.date(1, 1, 1))
        return datetime.datetime.combine(day, moment).isoformat(timespec="microseconds")
    if kind in (0x6A, 0x6C):
        size = reader.u8()
        if size == 0:
            return None
        data = reader.take(size)
        value = decimal.Decimal(decode_int(data[1:], False)).scaleb(-info["scale"])
        return str(value if data[0] == 1 else -value)
    if kind in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
        if info["size"] == 0xFFFF:
            data = read_plp(reader)
        else:
            size = reader.u16()
            data = None if size == 0xFFFF else reader.take(size)
        if data is None:
            return None
        if kind in (0xE7, 0xEF):
            return from_ucs2(data)
        if kind in (0xA7, 0xAF):
            return data.decode("cp1250", "replace")
        return data.hex()
    if kind in (0x23, 0x63, 0x22):
        size = reader.u32()
        if size == 0xFFFFFFFF:
            return None
        data = reader.take(size)
        return from_ucs2(data) if kind == 0x63 else (
            data.decode("cp1250", "replace") if kind == 0x23 else data.hex())
    raise ValueError("parameter type 0x%02X not played" % kind)


# --- result columns (server to client) -----------------------------------------------------

def parse_column_type(text):
    text = text.strip().lower()
    match = re.fullmatch(r"(\w+)\s*(?:\((\w+)(?:\s*,\s*(\d+))?\))?", text)
    if not match:
        raise ValueError("column type %r" % text)
    return match.group(1), match.group(2), match.group(3)


def column_type_info(kind, size, scale):
    if kind in ("int", "integer"):
        return bytes([0x26, 4])
    if kind == "bigint":
        return bytes([0x26, 8])
    if kind == "smallint":
        return bytes([0x26, 2])
    if kind == "tinyint":
        return bytes([0x26, 1])
    if kind == "bit":
        return bytes([0x68, 1])
    if kind == "float":
        return bytes([0x6D, 8])
    if kind == "nvarchar":
        length = 0xFFFF if size == "max" else 2 * int(size or 4000)
        return bytes([0xE7]) + struct.pack("<H", length) + COLLATION
    if kind in ("decimal", "numeric"):
        return bytes([0x6A, 17, int(size or 18), int(scale or 0)])
    if kind == "datetime2":
        return bytes([0x2A, 7])
    if kind == "datetime":
        return bytes([0x6F, 8])
    if kind == "date":
        return bytes([0x28])
    raise ValueError("column type %r not played" % kind)


def encode_value(kind, size, scale, value):
    if kind in ("int", "integer", "bigint", "smallint", "tinyint", "bit"):
        width = {"int": 4, "integer": 4, "bigint": 8, "smallint": 2, "tinyint": 1, "bit": 1}[kind]
        if value is None:
            return b"\x00"
        return bytes([width]) + int(value).to_bytes(width, "little", signed=kind != "tinyint")
    if kind == "float":
        return b"\x00" if value is None else b"\x08" + struct.pack("<d", float(value))
    if kind == "nvarchar":
        if size == "max":
            if value is None:
                return b"\xff" * 8
            data = ucs2(str(value))
            chunk = struct.pack("<I", len(data)) + data if data else b""
            return struct.pack("<Q", len(data)) + chunk + b"\x00\x00\x00\x00"
        if value is None:
            return b"\xff\xff"
        data = ucs2(str(value))
        return struct.pack("<H", len(data)) + data
    if kind in ("decimal", "numeric"):
        if value is None:
            return b"\x00"
        number = decimal.Decimal(str(value)).scaleb(int(scale or 0)).to_integral_value()
        sign = 0 if number < 0 else 1
        return bytes([17, sign]) + int(abs(number)).to_bytes(16, "little")
    if kind in ("datetime2", "datetime", "date"):
        if value is None:
            return b"\x00"
        moment = datetime.datetime.fromisoformat(str(value))
        if kind == "date":
            days = (moment.date() - datetime.date(1, 1, 1)).days
            return b"\x03" + days.to_bytes(3, "little")
        if kind == "datetime":
            days = (moment.date() - datetime.date(1900, 1, 1)).days
            since = moment - datetime.datetime.combine(moment.date(), datetime.time())
            ticks = round(since / datetime.timedelta(milliseconds=1) * 3 / 10)
            return b"\x08" + struct.pack("<iI", days, ticks)
        since = moment - datetime.datetime.combine(moment.date(), datetime.time())
        ticks = since // datetime.timedelta(microseconds=1) * 10
        days = (moment.date() - datetime.date(1, 1, 1)).days
        return b"\x08" + ticks.to_bytes(5, "little") + days.to_bytes(3, "little")
    raise ValueError("column type %r not played" % kind)


# --- tokens ----------------------------------------------------------------------------------

def done(token, status, count=0, command=0xC1):
    return bytes([token]) + struct.pack("<HHQ", status, command, count)


def message(token, text, number, state=1, severity=16, proc="", line=1):
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(text)
            + b_varchar("KOLVARINA-TEST") + b_varchar(proc) + struct.pack("<i", line))
    return bytes([token]) + struct.pack("<H", len(body)) + body


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return bytes([TK_ENVCHANGE]) + struct.pack("<H", len(body)) + body


def env_text(kind, new, old):
    return envchange(kind, b_varchar(new), b_varchar(old))


def env_bytes(kind, new, old):
    return envchange(kind, bytes([len(new)]) + new, bytes([len(old)]) + old)


def result_tokens(result):
    columns = result["columns"]
    types = [parse_column_type(column.get("type", "nvarchar")) for column in columns]
    meta = bytes([TK_COLMETADATA]) + struct.pack("<H", len(columns))
    for column, (kind, size, scale) in zip(columns, types):
        meta += struct.pack("<IH", 0, 0x0009) + column_type_info(kind, size, scale)
        meta += b_varchar(column.get("name", ""))
    rows = b""
    for row in result.get("rows", []):
        rows += bytes([TK_ROW])
        for (kind, size, scale), value in zip(types, row):
            rows += encode_value(kind, size, scale, value)
    return meta + rows, len(result.get("rows", []))


# --- the server ------------------------------------------------------------------------------

class Script:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.text = None
        self.data = {}
        self.used = {}

    def current(self):
        with self.lock:
            try:
                with open(self.path, encoding="utf-8") as source:
                    text = source.read()
            except OSError:
                text = "{}"
            if text != self.text:
                self.text = text
                self.data = json.loads(text) if text.strip() else {}
                self.used = {}
            return self.data

    def find(self, sql):
        data = self.current()
        with self.lock:
            for index, rule in enumerate(data.get("statements", [])):
                if "sql" in rule:
                    hit = sql.strip() == rule["sql"].strip()
                else:
                    hit = rule.get("contains", "") in sql
                if not hit:
                    continue
                times = rule.get("times", -1)
                if times >= 0 and self.used.get(index, 0) >= times:
                    continue
                self.used[index] = self.used.get(index, 0) + 1
                return rule
        return None


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, record):
        with self.lock:
            with open(self.path, "a", encoding="utf-8") as out:
                out.write(json.dumps(record, ensure_ascii=False) + "\n")


class Connection(socketserver.BaseRequestHandler):
    def setup(self):
        self.buffer = b""
        self.trancount = 0
        self.descriptor = 0
        self.prepared = {}
        self.next_handle = 1
        self.pending_attention = False

    # packets

    def read_packet(self, timeout=None):
        self.request.settimeout(timeout)
        try:
            while len(self.buffer) < 8:
                chunk = self.request.recv(65536)
                if not chunk:
                    return None
                self.buffer += chunk
            kind, status, length = struct.unpack(">BBH", self.buffer[:4])
            while len(self.buffer) < length:
                chunk = self.request.recv(65536)
                if not chunk:
                    return None
                self.buffer += chunk
        except socket.timeout:
            return "timeout"
        finally:
            self.request.settimeout(None)
        payload = self.buffer[8:length]
        self.buffer = self.buffer[length:]
        return kind, status, payload

    def read_message(self):
        data = b""
        while True:
            packet = self.read_packet()
            if packet is None:
                return None
            kind, status, payload = packet
            data += payload
            if status & 0x01:
                return kind, data

    def send(self, data, kind=PT_REPLY):
        size = PACKET_SIZE - 8
        chunks = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
        for number, chunk in enumerate(chunks):
            last = number == len(chunks) - 1
            header = struct.pack(">BBHHBB", kind, 0x01 if last else 0x00, len(chunk) + 8, 0x0033,
                                 (number + 1) % 256, 0)
            self.request.sendall(header + chunk)

    def handle(self):
        try:
            while True:
                message_ = self.read_message()
                if message_ is None:
                    return
                kind, data = message_
                if kind == PT_PRELOGIN:
                    self.prelogin()
                elif kind == PT_LOGIN7:
                    if not self.login(data):
                        return
                elif kind == PT_BATCH:
                    self.batch(data)
                elif kind == PT_RPC:
                    self.rpc(data)
                elif kind == PT_TRANSACTION:
                    self.transaction(data)
                elif kind == PT_ATTENTION:
                    LOG.write({"event": "attention"})
                    self.send(done(TK_DONE, DONE_ATTN))
                else:
                    LOG.write({"event": "unknown packet", "type": kind})
                    return
        except (ConnectionError, OSError):
            return

    def prelogin(self):
        options = [(0x00, bytes([16, 0, 0x03, 0xE8, 0, 0])), (0x01, b"\x02"), (0x02, b"\x00"),
                   (0x03, b""), (0x04, b"\x00")]
        header = b""
        body = b""
        offset = len(options) * 5 + 1
        for token, value in options:
            header += struct.pack(">BHH", token, offset + len(body), len(value))
            body += value
        self.send(header + b"\xff" + body)

    def login(self, data):
        reader = Reader(data)
        reader.take(4)
        version = reader.u32()
        packet_size = reader.u32()
        reader.take(36 - 12)
        fields = {}
        for name in ("host", "user", "password", "app", "server", "extension", "library",
                     "language", "database"):
            offset, length = reader.u16(), reader.u16()
            raw = data[offset:offset + length * 2] if name != "extension" else b""
            if name == "password":
                raw = bytes(((b ^ 0xA5) << 4 & 0xF0) | ((b ^ 0xA5) >> 4) for b in raw)
            fields[name] = from_ucs2(raw) if name != "extension" else None
        del fields["extension"]
        record = {"event": "login", "tds_version": "%08X" % version,
                  "packet_size": packet_size}
        record.update(fields)
        script = SCRIPT.current()
        database = fields["database"] or "master"
        known = script.get("databases")
        LOG.write(record)
        if script.get("login_error"):
            self.send(message(TK_ERROR, script["login_error"], 18456, 1, 14)
                      + done(TK_DONE, DONE_ERROR, command=0))
            return False
        if known is not None and database.lower() not in [name.lower() for name in known]:
            text = ('Cannot open database "%s" requested by the login. The login failed.'
                    % database)
            self.send(message(TK_ERROR, text, 4060, 1, 11)
                      + message(TK_ERROR, "Login failed for user '%s'." % fields["user"], 18456,
                                1, 14)
                      + done(TK_DONE, DONE_ERROR, command=0))
            return False
        ack_body = (b"\x01" + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server")
                    + bytes([16, 0, 0x10, 0x00]))
        reply = (env_text(1, database, "master")
                 + message(TK_INFO, "Changed database context to '%s'." % database, 5701, 2, 0)
                 + env_bytes(7, COLLATION, b"")
                 + env_text(2, "us_english", "")
                 + message(TK_INFO, "Changed language setting to us_english.", 5703, 1, 0)
                 + bytes([TK_LOGINACK]) + struct.pack("<H", len(ack_body)) + ack_body
                 + env_text(4, str(PACKET_SIZE), str(PACKET_SIZE))
                 + done(TK_DONE, 0, command=0))
        self.send(reply)
        return True

    # requests

    @staticmethod
    def skip_headers(reader):
        if len(reader.data) >= 4:
            total = struct.unpack("<I", reader.data[:4])[0]
            if 4 <= total <= len(reader.data):
                reader.take(total)

    def batch(self, data):
        reader = Reader(data)
        self.skip_headers(reader)
        sql = from_ucs2(reader.data[reader.pos:])
        LOG.write({"event": "batch", "sql": sql})
        self.answer(sql, in_proc=False)

    def rpc(self, data):
        reader = Reader(data)
        self.skip_headers(reader)
        length = reader.u16()
        if length == 0xFFFF:
            proc_id = reader.u16()
            proc = PROC_NAMES.get(proc_id, str(proc_id))
        else:
            proc = from_ucs2(reader.take(length * 2))
        reader.u16()
        params = []
        while not reader.at_end():
            if reader.data[reader.pos] in (0x80, 0xFF):
                break
            name = reader.b_varchar()
            status = reader.u8()
            info = read_type_info(reader)
            value = read_value(reader, info)
            params.append({"name": name, "type": type_name(info), "value": value,
                           "output": bool(status & 0x01)})
        self.call(proc, params)

    def call(self, proc, params):
        sql = None
        values = params
        handle = None
        if proc == "sp_executesql":
            sql = params[0]["value"] if params else ""
            values = params[2:]
        elif proc == "sp_prepexec":
            handle = self.next_handle
            self.next_handle += 1
            sql = params[2]["value"] if len(params) > 2 else ""
            self.prepared[handle] = sql
            values = params[3:]
        elif proc == "sp_prepare":
            handle = self.next_handle
            self.next_handle += 1
            self.prepared[handle] = params[2]["value"] if len(params) > 2 else ""
        elif proc == "sp_execute":
            sql = self.prepared.get(params[0]["value"], "") if params else ""
            values = params[1:]
        elif proc == "sp_cursoropen":
            # Qt runs its own set-up statement through a server cursor; none of the program's
            # statements do.
            sql = params[1]["value"] if len(params) > 1 else ""
            values = params[5:]
        record = {"event": "rpc", "proc": proc, "params": values}
        if sql is not None:
            record["sql"] = sql
        LOG.write(record)
        if proc in ("sp_unprepare", "sp_prepare", "sp_cursorclose"):
            tail = struct.pack("<Bi", TK_RETURNSTATUS, 0)
            if handle is not None:
                tail += self.handle_value(handle)
            self.send(tail + done(TK_DONEPROC, 0, command=0xE0))
            return
        if sql is None:
            self.send(message(TK_ERROR, "Procedure %s is not played." % proc, 2812)
                      + done(TK_DONEPROC, DONE_ERROR, command=0xE0))
            return
        self.answer(sql, in_proc=True, handle=handle)

    @staticmethod
    def handle_value(handle):
        return (bytes([TK_RETURNVALUE]) + struct.pack("<H", 0) + b_varchar("@handle") + b"\x01"
                + struct.pack("<IH", 0, 0) + bytes([0x26, 4]) + b"\x04" + struct.pack("<i", handle))

    def transaction(self, data):
        reader = Reader(data)
        self.skip_headers(reader)
        request = reader.u16()
        names = {5: "begin", 7: "commit", 8: "rollback"}
        LOG.write({"event": "transaction", "request": names.get(request, str(request))})
        reply = b""
        if request == 5:
            reply += self.begin()
        elif request in (7, 8):
            reader.b_varchar()
            again = not reader.at_end() and reader.u8() & 0x01
            reply += self.end(request == 7)
            if again:
                reply += self.begin()
        self.send(reply + done(TK_DONE, 0, command=0))

    def begin(self):
        self.descriptor += 1
        self.trancount = 1
        return env_bytes(8, struct.pack("<Q", self.descriptor), b"")

    def end(self, commit):
        if self.trancount == 0:
            return b""
        self.trancount = 0
        return env_bytes(9 if commit else 10, b"", struct.pack("<Q", self.descriptor))

    def answer(self, sql, in_proc, handle=None):
        rule = SCRIPT.find(sql)
        text = sql.strip().rstrip(";").strip().upper()
        prefix = b""
        if rule is None and text in ("COMMIT", "COMMIT TRANSACTION", "COMMIT TRAN", "ROLLBACK",
                                     "ROLLBACK TRANSACTION", "ROLLBACK TRAN"):
            prefix = self.end(text.startswith("COMMIT"))
            rule = {"results": []}
        elif rule is None and text == "SET QUOTED_IDENTIFIER ON":
            rule = {"results": []}
        elif rule is None and text == "SELECT @@TRANCOUNT":
            rule = {"results": [{"columns": [{"name": "", "type": "int"}],
                                 "rows": [[self.trancount]]}]}
        elif rule is None and re.match(r"(EXEC\s+)?SP_DATATYPE_INFO", text):
            rule = {"results": [datatype_info(text)]}
        if rule is None:
            LOG.write({"event": "unexpected", "sql": sql})
            rule = {"results": [{"error": "The scripted server has no answer for: " + sql,
                                 "number": 50000}]}
        if "hang" in rule:
            if self.hang(rule["hang"]):
                return
        self.send(prefix + self.tokens(rule.get("results", []), in_proc, handle))

    def hang(self, seconds):
        """Waits for an attention; True when it came (and was answered)."""
        deadline = time.monotonic() + float(seconds)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            packet = self.read_packet(timeout=left)
            if packet == "timeout":
                return False
            if packet is None:
                raise ConnectionError("client gone")
            if packet[0] == PT_ATTENTION:
                LOG.write({"event": "attention"})
                self.send(done(TK_DONE, DONE_ATTN))
                return True

    def tokens(self, results, in_proc, handle):
        inner = TK_DONEINPROC if in_proc else TK_DONE
        out = b""
        failed = False
        pieces = []
        for result in results:
            if "columns" in result:
                data, count = result_tokens(result)
                pieces.append((data, DONE_COUNT, count, 0xC1))
            elif "rowcount" in result:
                pieces.append((b"", DONE_COUNT, int(result["rowcount"]), 0xC3))
            elif "info" in result:
                pieces.append((message(TK_INFO, result["info"], result.get("number", 0), 1,
                                       result.get("class", 0)), None, 0, 0))
            elif "error" in result:
                failed = True
                pieces.append((message(TK_ERROR, result["error"], result.get("number", 50000),
                                       1, result.get("class", 16)), DONE_ERROR, 0, 0xC1))
        done_pieces = [i for i, piece in enumerate(pieces) if piece[1] is not None]
        last_done = done_pieces[-1] if done_pieces else -1
        for index, (data, status, count, command) in enumerate(pieces):
            out += data
            if status is None:
                continue
            more = in_proc or index != last_done
            out += done(inner, status | (DONE_MORE if more else 0), count, command)
        if in_proc:
            out += struct.pack("<Bi", TK_RETURNSTATUS, -6 if failed else 0)
            if handle is not None:
                out += self.handle_value(handle)
            out += done(TK_DONEPROC, DONE_ERROR if failed else 0, command=0xE0)
        elif last_done < 0:
            out += done(TK_DONE, 0, command=0)
        return out


def datatype_info(text):
    """What SQL Server's sp_datatype_info answers for the date-time types: the driver reads the
    column size to know how many fractional digits a date-time parameter may carry."""
    names = ["TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX",
             "CREATE_PARAMS", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE",
             "MONEY", "AUTO_INCREMENT", "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE",
             "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX", "INTERVAL_PRECISION",
             "USERTYPE"]
    types = ["nvarchar(128)", "smallint", "int", "nvarchar(32)", "nvarchar(32)", "nvarchar(32)",
             "smallint", "smallint", "smallint", "smallint", "smallint", "smallint",
             "nvarchar(128)", "smallint", "smallint", "smallint", "smallint", "int", "smallint",
             "smallint"]
    rows = []
    if re.search(r"\b(93|11)\b", text):
        rows.append(["datetime", 93, 23, "'", "'", None, 1, 0, 3, None, 0, None, "datetime", 3,
                     3, 9, 3, None, None, 12])
    return {"columns": [{"name": n, "type": t} for n, t in zip(names, types)], "rows": rows}


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    global SCRIPT, LOG
    SCRIPT = Script(args.script)
    LOG = Log(args.log)
    server = Server(("127.0.0.1", 0), Connection)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)

    def watch_input():
        # The test holds the other end of standard input: when it ends, so does the server.
        try:
            while sys.stdin.buffer.read(1):
                pass
        except OSError:
            pass
        os._exit(0)

    threading.Thread(target=watch_input, daemon=True).start()
    time.sleep(args.lifetime)
    os._exit(0)


SCRIPT = None
LOG = None

if __name__ == "__main__":
    main()
