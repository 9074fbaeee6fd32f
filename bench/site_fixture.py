"""A small web site on loopback for the site-job cases: serves one folder, each
answer after an added delay, many answers at once (like a CDN far away)."""
import http.server
import os
import socketserver
import threading
import time


class SiteFixture:
    def __init__(self, root, delay_seconds=0.0):
        delay = delay_seconds

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t",
                                     ".webm": "video/webm", ".html": "text/html"})

            def __init__(self, *args, **kw):
                super().__init__(*args, directory=root, **kw)

            def send_head(self):
                time.sleep(delay)
                return super().send_head()

            def log_message(self, *_):
                pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            request_queue_size = 64

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def write_page(folder, name, media_tag):
    """A web page holding one media element, the way a simple video site shows a clip."""
    with open(os.path.join(folder, name), "w") as f:
        f.write(f"<!DOCTYPE html><html><head><title>{os.path.splitext(name)[0]}</title></head>"
                f"<body>{media_tag}</body></html>\n")
