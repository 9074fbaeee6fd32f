#!/usr/bin/env python3
"""Serves the folder HTTPS_FOLDER over HTTPS on a loopback port, with a
self-signed certificate for 127.0.0.1 made at start and written to HTTPS_CERT
(its key beside it, as HTTPS_CERT.key) for the client to trust, and the same
folder over plain HTTP on a second port. GET /via-http/PATH on the HTTPS port
is redirected to PATH on the HTTP port.

Prints "<https port> <http port>" on the first line of standard output."""
import functools
import http.server
import os
import ssl
import subprocess
import threading

CONFIG = """[req]
distinguished_name = name
x509_extensions = extensions
prompt = no
[name]
CN = 127.0.0.1
[extensions]
subjectAltName = IP:127.0.0.1
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, keyCertSign
"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    folder = os.environ["HTTPS_FOLDER"]
    cert = os.environ["HTTPS_CERT"]
    key = cert + ".key"
    config = cert + ".cnf"
    with open(config, "w") as out:
        out.write(CONFIG)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-config", config],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    plain_port = plain.server_address[1]

    class Secure(Quiet):
        def do_GET(self):
            if self.path.startswith("/via-http/"):
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (plain_port, self.path[len("/via-http/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Secure, directory=folder))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(secure.server_address[1], plain_port, flush=True)
    secure.serve_forever()


if __name__ == "__main__":
    main()
