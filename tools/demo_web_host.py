#!/usr/bin/env python3
"""./run's web host: serves a folder on loopback, as `python3 -m http.server` does, and plays
the Orbis web host for the client's Orbis dialogs (their pages are .php files of the folder,
served as HTML; the REST call that turns the login page's token into a session is answered
with a demo session).

    demo_web_host.py PORT FOLDER      (PORT 0: the system picks one)

Prints "Serving HTTP on 127.0.0.1 port N" once it listens. Standard library only.
"""
import functools
import http.server
import os
import re
import sys
import urllib.parse

from command_line import read_command_line, read_port, refuse

SESSION_REPLY = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    "<auth_getSession_response>"
    "<session_key>demo-orbis-session</session_key>"
    "<uid>4200001</uid>"
    "<expires>0</expires>"
    "<secret>demo-orbis-secret</secret>"
    "</auth_getSession_response>\n"
)
UNKNOWN_METHOD = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    "<error_response><error_code>3</error_code>"
    "<error_msg>Unknown method</error_msg></error_response>\n"
)


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".php": "text/html; charset=utf-8"}

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        if path != "/restapi.php":
            # A dialog's page asked for with a form (the feed prompt): the page itself.
            self.rfile.read(length)
            self.do_GET()
            return
        method = rest_method(self.headers.get("Content-Type") or "",
                             self.rfile.read(length).decode("utf-8", "replace"))
        body = (SESSION_REPLY if method == "orbis.auth.getSession" else UNKNOWN_METHOD).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def rest_method(content_type: str, body: str) -> str:
    """The REST call's "method" field, from a multipart form (as the client posts its calls)
    or a URL-encoded one."""
    if content_type.startswith("multipart/form-data"):
        found = re.search(r'name="method"\r\n\r\n([^\r]*)\r\n', body)
        return found.group(1) if found else ""
    return (urllib.parse.parse_qs(body).get("method") or [""])[0]


def main():
    name = "demo_web_host.py"
    args = read_command_line(name, "usage: tools/demo_web_host.py PORT FOLDER\n" + __doc__.strip(),
                             most=2)
    if len(args) != 2:
        refuse(name, "needs PORT and FOLDER")
    port = read_port(name, args[0])
    if not os.path.isdir(args[1]):
        refuse(name, f"{args[1]}: not a folder")
    handler = functools.partial(Handler, directory=args[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
