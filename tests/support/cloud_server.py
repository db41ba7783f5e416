#!/usr/bin/env python3
"""A scripted cloud server for the tests, on 127.0.0.1 only.

Answers every POST with the script's entry for the request path (without the
leading "/"), else its "*" entry: {"status": 200, "body": "...", "delay_ms": 0}.
An entry may instead hold "sequence": [entry, ...]: the n-th request to it is
answered by the n-th of them, the last one repeated. An entry {"drop": true}
closes the connection without answering.
With --record, each request is recorded as <record>/<n>.json: {"path",
"content_type", "client_id", "body", "session_reused"} (the last: a TLS
connection that resumed an earlier session). The chosen port is written to
--port-file once the socket listens. With --cert and --key it speaks HTTPS.
Connections are kept alive (HTTP/1.1); --close closes each one after its
first answer without saying so in the answer, as a server dropping idle
clients does.
--connections-file receives "<accepted> <open>": the connections accepted
so far and those still open, rewritten as each one is taken (before its
first request is read) and as each one ends.
--processes N serves from N processes accepting on the one socket, for
benchmarks that would wait for one process's interpreter; the counts are
shared, a "sequence" is followed by each process on its own. SIGTERM to
the first process ends them all.
"""
import argparse
import ctypes
import http.server
import json
import multiprocessing
import os
import signal
import ssl
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--record")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--close", action="store_true")
    parser.add_argument("--connections-file")
    parser.add_argument("--processes", type=int, default=1)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    # Shared with the other processes, if any; the lock serves their threads too.
    counter = multiprocessing.Array("q", 1, lock=False)
    connections = multiprocessing.Array("q", 2, lock=False)  # accepted, open
    lock = multiprocessing.Lock()
    served = {}

    def write_atomically(path, text):
        tmp = "%s.%d.tmp" % (path, os.getpid())
        with open(tmp, "w") as f:
            f.write(text)
        os.rename(tmp, path)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # The headers and the body go out in two writes: without this the
        # body waits for the client's delayed acknowledgement on a kept
        # connection.
        disable_nagle_algorithm = True

        def log_message(self, *unused):
            pass

        def count(self, accepted, opened):
            if args.connections_file:
                with lock:
                    connections[0] += accepted
                    connections[1] += opened
                    write_atomically(args.connections_file, "%d %d" % (connections[0], connections[1]))

        def setup(self):
            super().setup()
            self.count(1, 1)

        def finish(self):
            try:
                super().finish()
            finally:
                self.count(0, -1)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace")
            path = self.path.lstrip("/")
            with lock:
                n = counter[0]
                counter[0] += 1
            record = {"path": path, "content_type": self.headers.get("Content-Type", ""),
                      "client_id": self.headers.get("X-Client-Id", ""), "body": body,
                      "session_reused": bool(getattr(self.connection, "session_reused", False))}
            if args.record:
                tmp = os.path.join(args.record, ".%d.tmp" % n)
                with open(tmp, "w", encoding="utf-8") as f:
                    json.dump(record, f)
                os.rename(tmp, os.path.join(args.record, "%d.json" % n))
            key = path if path in script else "*"
            entry = script.get(key, {"status": 404, "body": ""})
            if "sequence" in entry:
                with lock:
                    turn = served.get(key, 0)
                    served[key] = turn + 1
                steps = entry["sequence"]
                entry = steps[min(turn, len(steps) - 1)]
            if entry.get("drop"):
                self.close_connection = True
                return
            delay = entry.get("delay_ms", 0)
            if delay:
                time.sleep(delay / 1000.0)
            data = entry.get("body", "").encode("utf-8")
            try:
                self.send_response(entry.get("status", 200))
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass
            if args.close:
                self.close_connection = True

    # Room for many clients connecting at once.
    http.server.ThreadingHTTPServer.request_queue_size = 128
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    workers = []
    for _ in range(args.processes - 1):
        pid = os.fork()
        if pid == 0:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
            ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG: ends with the first process
            if os.getppid() == 1:
                os._exit(0)
            server.serve_forever()
            os._exit(0)
        workers.append(pid)

    def stop(*unused):
        for pid in workers:
            os.kill(pid, signal.SIGTERM)
        for pid in workers:
            os.waitpid(pid, 0)
        os._exit(0)

    if workers:
        signal.signal(signal.SIGTERM, stop)
    write_atomically(args.port_file, str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
