#!/usr/bin/env python3
"""A loopback file server that misbehaves on request. Serves the file given as
--v1 (and, once the file "changes", --v2) at any path; the query picks the
behaviour:

  drop=N         every answer hangs up after N body bytes
  dropfirst=N    only the first answer of this address hangs up after N bytes
  stallafter=N   answers after the first send N bytes, then hold the connection
  stallat=N      the first answer that holds byte N sends the bytes before it, then holds
  stallfirst=N   only the first answer of this address sends N bytes, then holds
  ignoreranges   ranges are ignored: always the whole file with 200
  badrange       206 answers name an offset one byte off
  changeafter=N  the first answer hangs up after N bytes; then the file is --v2
                 with another validator
  samevalidator  the changed file keeps the first one's validator
  lastmodified   Last-Modified only, no ETag
  novalidator    neither ETag nor Last-Modified
  noranges       no Accept-Ranges field
  once=S         the first request (416: the first range request) gets status S
  status=S       every request gets status S
  failafter=S    every request after the first gets status S
  retryafter=V   the first request gets 429 with "Retry-After: V"
  busy=S         a request made while another answer of this address is being
                 sent gets status S
  cap=N          a request made while N answers of this address are being sent
                 gets 503, as servers that limit connections per client do
  linger=MS      an answer counts as being sent for MS milliseconds after it
                 ends, as servers that count connections may
  holdanswers=MS answers after the first of this address that are let through
                 wait MS milliseconds before they begin, so that refusals
                 given meanwhile come first
  partial=N      a request without a range gets 206 with the first N bytes
  answer=S       every request gets status S with a web page typed video/mp4
                 (no body for 204 and 304)
  location=URL   with answer: the Location field
  gzip           answers to requests without a range are gzip-encoded, as
                 stored-gzip objects on cloud storage are
  gzipranges     206 answers are gzip-encoded, as by a compressing proxy
  weaketag       a weak ETag and a Last-Modified that stays when the file changes
  oneuse         a signed address good for one request: later ones get 403
  expires=MS     a signed address: requests MS ms after its first get 403
  silent         every request is read and never answered (the connection stays open)
  trickle=BPS    answers send BPS bytes a second, a few at a time
  tricklefirst=BPS  only the first answer of this address trickles
  rate=BPS       answers send at most BPS bytes a second (each on its own
                 connection: a limit per connection), in pieces of a fiftieth
                 of a second's worth
  firstrate=BPS  the first answer of this address sends at most BPS bytes a second

The files may also be named in RANGE_FIXTURE_V1 and RANGE_FIXTURE_V2. Prints its port on the first line of standard output. GET /stats answers
"<requests> <body bytes sent> <range requests> <most answers at once> <refused by cap>".
"""
import argparse
import http.server
import os
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib

CHUNK = 256 * 1024


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.seen = {}       # address -> requests so far
        self.first_at = {}   # address -> when its first request came
        self.active = {}     # address -> answers being sent
        self.ranges_asked = {}
        self.requests = 0
        self.sent = 0
        self.range_requests = 0
        self.most_at_once = 0
        self.capped = 0      # requests refused by cap
        self.stalled = set()  # addresses whose stallat has stalled an answer


def plain(data):
    """`data` as it is: its length and its pieces."""
    return len(data), (data[at:at + CHUNK] for at in range(0, len(data), CHUNK))


def gzipped(data):
    """`data` as a gzip stream of stored blocks: its length and its pieces,
    made while they are sent. Real gzip for the client to decode, and no wait
    before the first byte however large the file and however loaded the machine."""
    blocks = max(1, -(-len(data) // 65535))

    def pieces():
        yield b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
        crc = 0
        for i in range(blocks):
            block = data[i * 65535:(i + 1) * 65535]
            yield bytes([1 if i == blocks - 1 else 0]) + struct.pack("<HH", len(block), len(block) ^ 0xFFFF)
            yield block
            crc = zlib.crc32(block, crc)
        yield struct.pack("<II", crc, len(data) & 0xFFFFFFFF)

    return 10 + 5 * blocks + len(data) + 8, pieces()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--v1", default=os.environ.get("RANGE_FIXTURE_V1"))
    parser.add_argument("--v2", default=os.environ.get("RANGE_FIXTURE_V2"))
    args = parser.parse_args()
    versions = [open(args.v1, "rb").read()]
    if args.v2:
        versions.append(open(args.v2, "rb").read())
    state = State()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/stats":
                with state.lock:
                    text = (f"{state.requests} {state.sent} {state.range_requests} {state.most_at_once} "
                            f"{state.capped}")
                self.answer_text(200, text)
                return
            q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
            key = self.path
            wanted = self.headers.get("Range")
            with state.lock:
                state.requests += 1
                number = state.seen.get(key, 0)
                state.seen[key] = number + 1
                age = time.monotonic() - state.first_at.setdefault(key, time.monotonic())
                busy = state.active.get(key, 0) > 0
                # The cap counts this request the moment it is let through.
                over_cap = "cap" in q and state.active.get(key, 0) >= int(q["cap"])
                if over_cap:
                    state.capped += 1
                elif "cap" in q:
                    state.active[key] = state.active.get(key, 0) + 1
                ranges_before = state.ranges_asked.get(key, 0)
                if wanted:
                    state.range_requests += 1
                    state.ranges_asked[key] = ranges_before + 1
            if "silent" in q:
                return self.hold()
            if "status" in q:
                return self.answer_text(int(q["status"]), "no")
            if "answer" in q:
                return self.answer_page(int(q["answer"]), q.get("location"))
            if ("oneuse" in q and number > 0) or ("expires" in q and age * 1000 >= int(q["expires"])):
                return self.answer_text(403, "expired")
            if "retryafter" in q and number == 0:
                return self.answer_text(429, "later", {"Retry-After": q["retryafter"]})
            if "failafter" in q and number > 0:
                return self.answer_text(int(q["failafter"]), "no more")
            if "busy" in q and busy:
                return self.answer_text(int(q["busy"]), "busy")
            if over_cap:
                return self.answer_text(503, "too many connections")
            if "holdanswers" in q and number > 0:
                time.sleep(int(q["holdanswers"]) / 1000)
            if "once" in q:
                status = int(q["once"])
                if (status == 416 and wanted and ranges_before == 0) or (status != 416 and number == 0):
                    return self.answer_text(status, "once")
            changed = "changeafter" in q and number > 0 and len(versions) > 1
            body = versions[1 if changed else 0]
            fields = {"Content-Type": "video/mp4"}
            if "noranges" not in q:
                fields["Accept-Ranges"] = "bytes"
            if "novalidator" not in q:
                relabelled = changed and "samevalidator" not in q
                stamp = "Wed, 02 Dec 2026 10:00:0%d GMT" % (1 if relabelled else 0)
                if "weaketag" in q:
                    fields["ETag"] = 'W/"v2"' if relabelled else 'W/"v1"'
                    fields["Last-Modified"] = "Wed, 02 Dec 2026 10:00:00 GMT"
                elif "lastmodified" in q:
                    fields["Last-Modified"] = stamp
                else:
                    fields["ETag"] = '"v2"' if relabelled else '"v1"'
            start, end, status = 0, len(body), 200
            if wanted and "ignoreranges" not in q:
                first, _, last = wanted.removeprefix("bytes=").partition("-")
                first = int(first)
                last = int(last) if last else len(body) - 1
                # As lax servers do: either validator satisfies If-Range.
                if_range = self.headers.get("If-Range")
                if if_range is None or if_range in (fields.get("ETag"), fields.get("Last-Modified")):
                    start, end, status = first, min(last + 1, len(body)), 206
            elif "partial" in q:
                start, end, status = 0, min(int(q["partial"]), len(body)), 206
            if status == 206:
                shown = start + 1 if "badrange" in q else start
                fields["Content-Range"] = f"bytes {shown}-{shown + end - start - 1}/{len(body)}"
            encode = plain
            if ("gzip" in q and not wanted) or ("gzipranges" in q and status == 206):
                encode = gzipped
                fields["Content-Encoding"] = "gzip"
            length, pieces = encode(memoryview(body)[start:end])
            rate = int(q["firstrate"]) if "firstrate" in q and number == 0 else int(q.get("rate", 0))
            trickle = int(q["tricklefirst"]) if "tricklefirst" in q and number == 0 else int(q.get("trickle", 0))
            limit = length
            if "drop" in q:
                limit = min(limit, int(q["drop"]))
            if number == 0 and "dropfirst" in q:
                limit = min(limit, int(q["dropfirst"]))
            if number == 0 and "changeafter" in q:
                limit = min(limit, int(q["changeafter"]))
            stall = ("stallafter" in q and number > 0) or ("stallfirst" in q and number == 0)
            if stall:
                limit = min(limit, int(q["stallafter"] if "stallafter" in q else q["stallfirst"]))
            if "stallat" in q and encode is plain and start <= int(q["stallat"]) < end:
                with state.lock:
                    stall_here = key not in state.stalled
                    state.stalled.add(key)
                if stall_here:
                    stall = True
                    limit = min(limit, int(q["stallat"]) - start)
            self.send_response(status)
            for name, value in fields.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(length))
            self.end_headers()
            with state.lock:
                if "cap" not in q:  # counted when let through
                    state.active[key] = state.active.get(key, 0) + 1
                state.most_at_once = max(state.most_at_once, state.active[key])
            try:
                at = 0
                began = time.monotonic()
                for piece in self.paced(pieces, rate):
                    if at >= limit or (rate and self.client_gone()):
                        break
                    piece = piece[:limit - at]
                    # Counted before it goes out: a client that has every byte
                    # and asks for /stats at once must find them counted.
                    if trickle:
                        self.send_slowly(piece, trickle)
                        at += len(piece)
                        continue
                    with state.lock:
                        state.sent += len(piece)
                    self.wfile.write(piece)
                    at += len(piece)
                    # No pause after the last byte: the answer is over for the
                    # client, and stops counting as being sent at once.
                    if rate and at < min(limit, length):
                        if self.hung_up_within(max(0.0, at / rate - (time.monotonic() - began))):
                            break
                if stall:
                    self.hold()
                if limit < length:
                    self.close_connection = True
            except OSError:
                self.close_connection = True
            finally:
                if "linger" in q:
                    time.sleep(int(q["linger"]) / 1000)
                with state.lock:
                    state.active[key] -= 1

        @staticmethod
        def paced(pieces, rate):
            """`pieces` cut to a fiftieth of a second's worth each when `rate` is set,
            so that a rate over a short window is the rate asked for."""
            step = max(4096, rate // 50) if rate else 0
            for piece in pieces:
                if not step:
                    yield piece
                    continue
                for at in range(0, len(piece), step):
                    yield piece[at:at + step]

        def client_gone(self):
            """The client hung up: a paced answer stops rather than count what it
            would still push into the socket."""
            if not select.select([self.connection], [], [], 0)[0]:
                return False
            try:
                return self.connection.recv(1, socket.MSG_PEEK) == b""
            except OSError:
                return True

        def hung_up_within(self, seconds):
            """Waits `seconds`, or less when the client hangs up meanwhile (True
            then): a connection it closed stops counting as soon as a server
            watching its sockets would see it go."""
            until = time.monotonic() + seconds
            if select.select([self.connection], [], [], seconds)[0]:
                if self.client_gone():
                    return True
                time.sleep(max(0.0, until - time.monotonic()))
            return False

        def hold(self):
            """Holds the connection until the client hangs up."""
            self.wfile.flush()
            while not select.select([self.connection], [], [], 0.05)[0] or self.connection.recv(1):
                pass
            self.close_connection = True

        def send_slowly(self, piece, rate):
            """Sends `piece` at `rate` bytes a second, a tenth of a second's worth at a time."""
            step = max(1, rate // 10)
            for at in range(0, len(piece), step):
                bit = piece[at:at + step]
                with state.lock:
                    state.sent += len(bit)
                self.wfile.write(bit)
                time.sleep(len(bit) / rate)

        def answer_page(self, status, location):
            data = b"" if status in (204, 304) else b"<html><body>Not the video</body></html>"
            self.send_response(status)
            self.send_header("Content-Type", "video/mp4")
            if location is not None:
                self.send_header("Location", location)
            if status not in (204, 304):
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def answer_text(self, status, text, extra=None):
            data = text.encode()
            self.send_response(status)
            for name, value in (extra or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
