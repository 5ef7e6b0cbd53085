#!/usr/bin/env python3
"""HTTP test peer on loopback: sized bodies, error pages, redirects, faults (stalls, drips, crawls,
truncated bodies, a listener that never answers), proxy auto-config scripts (one served slowly), and a record of each request, so tests can read
what the client sent (it is also the install events' collector). With a TLS folder it also serves
the same over TLS with certificates the client must refuse: a self-signed one and one for another
host name, and one from a CA the client does not trust.

Usage: http_test_server.py PORT_FOLDER [TLS_FOLDER]
  Binds 127.0.0.1 on free ports and writes them to PORT_FOLDER/http.port (and silent.port,
  selfsigned.port, wronghost.port, untrusted.port, and tlspeer.port: this peer over TLS with the
  trusted "localhost" certificate). With QOR_TEST_COLLECTOR_PORT set it also listens on that fixed
  port: the install event server the test build is configured with.
"""
import os
import socket
import ssl
import json
import sys
import threading
import time
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

requests_seen = []
lock = threading.Lock()
# How often each resumable path was asked for: its first answer is cut short.
resume_asked = {}
# The date of each "fresh" resumable file, its first answer's.
fresh_dates = {}
# The plain HTTP listener's port, for redirects from the TLS listeners to plain HTTP.
http_port = None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        with lock:
            self.recorded = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            requests_seen.append(self.recorded)

    def send_body(self, status, body, content_type="application/octet-stream", length=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def send_slowly(self, length, chunk):
        """Announces length bytes and sends chunk every 0.1 s, for at most a minute."""
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            for _ in range(600):
                self.wfile.write(chunk)
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass

    def send_redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        self.send_body(200, b'{"ok":true}', "application/json")

    def do_GET(self):
        self.record(b"")
        parts = self.path.split("?")[0].strip("/").split("/")
        kind = parts[0]
        if kind == "bytes":
            self.send_body(200, b"x" * int(parts[1]))
        elif kind == "nolength":
            self.close_connection = True
            self.send_body(200, b"y" * int(parts[1]), length=False)
        elif kind == "missing":
            self.send_body(404, b"<html><body>404 Not Found</body></html>", "text/html")
        elif kind == "error":
            # /error/STATUS/SIZE: an error page of SIZE bytes, as a server or a proxy in front of
            # it answers for a missing file or an overloaded server.
            page = b"<html><body>" + parts[1].encode() + b" " + b"e" * int(parts[2]) + b"</body></html>"
            self.send_body(int(parts[1]), page[:int(parts[2])], "text/html")
        elif kind == "redirect":
            self.send_redirect("/bytes/" + parts[1])
        elif kind == "tohttp":
            # Over TLS: a redirect that would continue in plain text.
            self.send_redirect("http://127.0.0.1:%d/bytes/%s" % (http_port, parts[1]))
        elif kind == "goto":
            # /goto?ADDRESS: a redirect to ADDRESS, as a download host sends its clients to a CDN.
            self.send_redirect(urllib.parse.unquote(self.path.split("?", 1)[1]))
        elif kind == "loop":
            self.send_redirect("/loop")
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"z" * 10)
            self.wfile.flush()
            time.sleep(60)
        elif kind == "drip":
            # 10 bytes a second, below any useful rate, for at most a minute.
            self.send_slowly(100000, b"d")
        elif kind == "crawl":
            # 20 bytes a second of a 2500-byte body: the download's percentage moves, but below
            # the client's floor of 30 bytes a second.
            self.send_slowly(2500, b"cc")
        elif kind == "short":
            # Announces N bytes, sends half of them and closes the connection.
            size = int(parts[1])
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(b"s" * (size // 2))
            self.wfile.flush()
        elif kind == "pac" and parts[1:] == ["drip"]:
            # /pac/drip: a script served a blank at a time, for a minute, as an overloaded
            # auto-config server serves it.
            self.send_slowly(100000, b" ")
        elif kind == "pac":
            # /pac/direct or /pac/proxy/HOST:PORT: a proxy auto-config script that sends every
            # address direct or through that proxy.
            answer = "DIRECT" if parts[1] == "direct" else "PROXY " + parts[2]
            script = 'function FindProxyForURL(url, host) { return "%s"; }\n' % answer
            self.send_body(200, script.encode(), "application/x-ns-proxy-autoconfig")
        elif kind == "resume":
            self.send_resumable(parts[1], int(parts[2]), int(parts[3]), "/".join(parts[:5]))
        elif kind == "faults":
            self.send_faults(parts[1], int(parts[2]), "/".join(parts[:4]))
        elif kind == "relaycut":
            self.relay_cut(int(parts[1]))
        elif kind == "relaygap":
            self.relay_cut(int(parts[1]), int(parts[2]))
        elif kind == "requests":
            with lock:
                body = json.dumps(requests_seen).encode()
            self.send_body(200, body, "application/json")
        else:
            self.send_body(404, b"unknown", "text/plain")


    def send_resumable(self, mode, size, cut, key):
        """/resume/MODE/SIZE/CUT/KEY: a file of SIZE bytes whose first answer stops after CUT percent
        and closes; later answers by MODE: "honour" ranges guarded by the ETag, "dated" the same
        guarded by Last-Modified (no ETag), "weak" with a weak ETag only, "ignore" every range,
        "change" the content (a new ETag), "shift" with a 206 one byte before the asked start,
        "refuse" every range with a 416. The content changes after the first answer (version 1) in
        these, each a way to splice two releases: "recut" answers the second request with the new
        file's headers (a new ETag) and closes before its body, then sends any range asked for of
        it whatever the If-Range (a cache that ignores If-Range); "splice" sends any range asked for
        of the new file whatever the If-Range; "samedate" keeps the Last-Modified of the first (two
        releases within one second) and the new file is 1000 bytes longer; "fresh" is dated
        (Last-Modified) the second of its first answer, the new file as long as the first.
        Each record holds the body bytes sent ("sent")."""
        with lock:
            asked = resume_asked.get(key, 0)
            resume_asked[key] = asked + 1
            if mode == "fresh" and asked == 0:
                fresh_dates[key] = self.date_time_string()
        changing = ("change", "recut", "splice", "samedate", "fresh")
        version = 1 if mode in changing and asked > 0 else 0
        size = size + 1000 if mode == "samedate" and version else size
        body = bytes((i + 101 * version) % 251 for i in range(size))
        validators = {"dated": [("Last-Modified", "Mon, 02 Feb 2026 10:00:00 GMT")],
                      "samedate": [("Last-Modified", "Mon, 02 Feb 2026 10:00:00 GMT")],
                      "fresh": [("Last-Modified", fresh_dates.get(key, ""))],
                      "weak": [("ETag", 'W/"%s"' % key)]}.get(mode, [("ETag", '"%s-v%d"' % (key, version))])
        start, status = 0, 200
        asked_range = self.headers.get("Range", "")
        guard = self.headers.get("If-Range")
        cut_headers = mode == "recut" and asked == 1
        if asked > 0 and asked_range.startswith("bytes=") and asked_range.endswith("-") and mode != "ignore" \
                and not cut_headers:
            first = int(asked_range[6:-1])
            if mode == "refuse" or first >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                self.recorded["sent"] = 0
                return
            if guard is None or guard in [value for _, value in validators] or mode in ("recut", "splice"):
                start, status = (first - 1 if mode == "shift" else first), 206
        self.send_response(status)
        for name, value in validators:
            self.send_header(name, value)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        end = size if asked > 0 else start + (size - start) * cut // 100
        if cut_headers:
            end = start
        self.close_connection = asked == 0 or cut_headers
        self.recorded["sent"] = end - start
        try:
            self.wfile.write(body[start:end])
            self.wfile.flush()
        except OSError:
            # A client that refuses the answer closes the connection.
            self.close_connection = True

    def send_faults(self, plan, size, key):
        """/faults/PLAN/SIZE/KEY: a file of SIZE bytes with the ETag "KEY" whose requests are answered
        by the letters of PLAN in turn (the last one repeats): "c" the whole file, cut after 60 % and
        closed; "n" no answer at all (the connection closes at once); "e" a 503 page of 5000 bytes;
        "h" the range asked for when its If-Range holds, else the whole file. Each record holds the
        body bytes sent ("sent")."""
        with lock:
            asked = resume_asked.get(key, 0)
            resume_asked[key] = asked + 1
        step = plan[min(asked, len(plan) - 1)]
        self.recorded["sent"] = 0
        if step == "n":
            self.close_connection = True
            return
        if step == "e":
            self.send_body(503, b"e" * 5000, "text/html")
            self.recorded["sent"] = 5000
            return
        etag = '"%s"' % key.rsplit("/", 1)[1]
        start, status = 0, 200
        asked_range = self.headers.get("Range", "")
        if step == "h" and asked_range.startswith("bytes=") and asked_range.endswith("-") \
                and self.headers.get("If-Range") == etag:
            start, status = int(asked_range[6:-1]), 206
        end = size * 60 // 100 if step == "c" else size
        self.send_response(status)
        self.send_header("ETag", etag)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        self.close_connection = step == "c"
        self.recorded["sent"] = end - start
        try:
            self.wfile.write(bytes(i % 251 for i in range(start, end)))
            self.wfile.flush()
        except OSError:
            self.close_connection = True

    def relay_cut(self, cut, gaps=0):
        """/relaycut/CUT?to=URL: the first time, the file at URL (the release server's) with that
        server's validators, stopped after CUT percent; later, a redirect to URL, so the release server
        answers the rest. The release server sees the relay's own request with "relay" in its query.
        /relaygap/CUT/GAPS?to=URL: the same, with the GAPS requests after the first left without an
        answer (the connection closes at once), as while a network is gone."""
        target = self.path.split("?to=", 1)[1]
        with lock:
            asked = resume_asked.get(self.path, 0)
            resume_asked[self.path] = asked + 1
        if 0 < asked <= gaps:
            self.close_connection = True
            return
        if asked > 0:
            self.send_redirect(target)
            return
        own = target + ("&" if "?" in target else "?") + "relay"
        with urllib.request.urlopen(own, context=ssl._create_unverified_context()) as answer:
            size = int(answer.headers["Content-Length"])
            body = answer.read(size * cut // 100)
            self.send_response(200)
            for name in ("ETag", "Last-Modified"):
                if answer.headers.get(name):
                    self.send_header(name, answer.headers[name])
            self.send_header("Content-Length", str(size))
            self.end_headers()
        self.close_connection = True
        self.wfile.write(body)
        self.wfile.flush()
        self.recorded["sent"] = len(body)


def serve(port_file, tls_folder=None, cert=None, port=0):
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    if not cert and not port:
        global http_port
        http_port = server.server_address[1]
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tls_folder, cert + ".pem"), os.path.join(tls_folder, cert + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    return thread


def serve_silent(port_file):
    """Accepts connections and never answers; holds them until the peer gives up."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
            del held[:-256]

    thread = threading.Thread(target=accept, daemon=True)
    thread.start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    return thread


def main():
    ports = sys.argv[1]
    threads = [serve_silent(os.path.join(ports, "silent.port"))]
    if len(sys.argv) > 2:
        threads.append(serve(os.path.join(ports, "selfsigned.port"), sys.argv[2], "selfsigned"))
        threads.append(serve(os.path.join(ports, "wronghost.port"), sys.argv[2], "otherhost"))
        threads.append(serve(os.path.join(ports, "untrusted.port"), sys.argv[2], "untrusted"))
        # Trusted, like the release server, for the redirect cases.
        threads.append(serve(os.path.join(ports, "tlspeer.port"), sys.argv[2], "localhost"))
    collector = os.environ.get("QOR_TEST_COLLECTOR_PORT")
    if collector:
        threads.append(serve(os.path.join(ports, "collector.port"), port=int(collector)))
    # Written last: its presence says every listener is up.
    threads.append(serve(os.path.join(ports, "http.port")))
    for thread in threads:
        thread.join()


if __name__ == "__main__":
    main()
