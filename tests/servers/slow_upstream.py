#!/usr/bin/python3
# The slow upstream behind nginx (nginx.sh proxies /delay/ to it): pages that take their time
# before the first byte of the answer, which nginx alone cannot do.
#   /delay/MS            answers 200 after MS milliseconds
#   /delay/MS/hops/N     after MS milliseconds: 302 to /delay/MS/hops/N-1, or 200 when N is 0
# Usage: slow_upstream.py PORT_FILE (the chosen port is written there once listening)
import http.server
import os
import re
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        m = re.match(r"^/delay/(\d+)(?:/hops/(\d+))?$", self.path.split("?")[0])
        if not m:
            status, headers, payload = 404, {}, b"no such page\n"
        else:
            time.sleep(int(m.group(1)) / 1000.0)
            hops = int(m.group(2)) if m.group(2) is not None else 0
            if hops > 0:
                status, headers, payload = 302, {"Location": "/delay/%s/hops/%d" % (m.group(1), hops - 1)}, b""
            else:
                status, headers, payload = 200, {}, b"a slow page\n"
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    do_GET = do_POST = do_HEAD = do_PUT = handle_any


srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
srv.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(srv.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
srv.serve_forever()
