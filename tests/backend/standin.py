#!/usr/bin/env python3
"""A local stand-in for KIVO's backend: authentication, the "videos" table,
storage objects and tus 1.0.0 resumable uploads, on 127.0.0.1.

Standard library only. Prints "PORT <n>" on its first line once it listens.

    python3 standin.py [--port N] [--anon-key KEY] [--user EMAIL:PASSWORD]...
                       [--expires-in SECONDS] [--data FOLDER]

With --data, users, sessions, rows, objects and tus uploads (their bytes and
offsets) are kept in FOLDER after every request and read back at start, so a
test can kill the server in the middle of an upload and start it again on the
same data (and port).

Tests switch faults and read what it received through /_control/ (no API key
needed there):
    POST /_control/fault   {"route": R, "times": N, and one or more of
                            "status": S, "body": "...", "delay": seconds,
                            "drop_after": bytes (tus-patch: read that many
                            body bytes, keep them, close the connection),
                            "stuck_offset": true (tus-patch: keep nothing and
                            answer the old offset),
                            "keep": bytes (tus-patch with "status": keep that
                            many body bytes before answering the status),
                            "offset": N (tus-patch/tus-head: answer this
                            offset), "location": URL (tus-create)}
    POST /_control/reset   forget faults, counters and the request log
    POST /_control/config  {"expires_in": N, "confirm_signup": bool}
    POST /_control/user    {"email": ..., "password": ...}
    GET  /_control/state   counters, request log, rows, objects (size and
                           SHA-256), deleted objects, uploads
    GET  /_control/object?path=P   the stored bytes of object P
Routes: token-password, token-refresh, signup, logout, insert, update,
object, delete, info, tus-create, tus-head, tus-patch.
"""

import argparse
import base64
import hashlib
import json
import os
import secrets
import socket
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

LOCK = threading.Lock()  # guards STATE


def fresh_state(users=None, anon_key=None, expires_in=3600):
    return {
        "anon_key": anon_key,
        "expires_in": expires_in,
        "confirm_signup": False,
        "users": dict(users or {}),   # email -> {"password", "id"}
        "access": {},                 # token -> {"user", "expires", "session"}
        "refresh": {},                # token -> {"user", "session"}
        "rows": {},                   # id -> row
        "objects": {},                # path -> {"bytes", "content_type"}
        "deleted": {},                # path -> {"size", "sha256"} of removed objects
        "uploads": {},                # id -> {"length", "data", "meta", "upsert"}
        "faults": {},                 # route -> [fault, ...]
        "counts": {},                 # route -> number of requests
        "log": [],                    # one entry per request
    }


STATE = fresh_state()
LOGGED_HEADERS = ("apikey", "authorization", "content-type", "prefer", "x-upsert", "tus-resumable",
                  "upload-length", "upload-offset", "upload-metadata", "content-length")


def take_fault(route):
    with LOCK:
        queue = STATE["faults"].get(route)
        if not queue:
            return None
        fault = queue[0]
        fault["times"] -= 1
        if fault["times"] <= 0:
            queue.pop(0)
        return dict(fault)


def new_session(user_id):
    with LOCK:
        access = "at-" + secrets.token_hex(16)
        refresh = "rt-" + secrets.token_hex(16)
        session = uuid.uuid4().hex
        STATE["access"][access] = {"user": user_id, "expires": time.time() + STATE["expires_in"],
                                   "session": session}
        STATE["refresh"][refresh] = {"user": user_id, "session": session}
        email = next((e for e, u in STATE["users"].items() if u["id"] == user_id), None)
        return {"access_token": access, "token_type": "bearer", "expires_in": STATE["expires_in"],
                "refresh_token": refresh, "user": {"id": user_id, "email": email}}


def decode_metadata(text):
    meta = {}
    for pair in (text or "").split(","):
        pair = pair.strip()
        if not pair:
            continue
        key, _, value = pair.partition(" ")
        meta[key] = base64.b64decode(value).decode("utf-8") if value else ""
    return meta


class Persistence:
    """Keeps the lasting part of STATE in a folder: state.json for the small
    things, one file per object and one growing file per tus upload."""

    def __init__(self, folder):
        self.folder = folder
        self.objects_dir = os.path.join(folder, "objects")
        self.uploads_dir = os.path.join(folder, "uploads")
        os.makedirs(self.objects_dir, exist_ok=True)
        os.makedirs(self.uploads_dir, exist_ok=True)
        self.written = {}  # object name -> sha256 of the stored file

    def blob(self, name):
        return os.path.join(self.objects_dir, hashlib.sha256(name.encode()).hexdigest())

    def part(self, upload_id):
        return os.path.join(self.uploads_dir, upload_id + ".part")

    def load(self, state):
        path = os.path.join(self.folder, "state.json")
        if not os.path.exists(path):
            return
        with open(path) as f:
            saved = json.load(f)
        state["users"].update(saved["users"])
        for key in ("access", "refresh", "rows"):
            state[key] = saved[key]
        for name, meta in saved["objects"].items():
            with open(self.blob(name), "rb") as f:
                data = f.read()
            state["objects"][name] = {"bytes": data, "content_type": meta["content_type"]}
            self.written[name] = hashlib.sha256(data).hexdigest()
        for upload_id, meta in saved["uploads"].items():
            data = bytearray()
            if os.path.exists(self.part(upload_id)):
                with open(self.part(upload_id), "rb") as f:
                    data = bytearray(f.read())
            state["uploads"][upload_id] = {"length": meta["length"], "data": data, "meta": meta["meta"],
                                           "upsert": meta["upsert"]}
            # A crash between keeping the last bytes and keeping the object
            # they made: the upload was answered as complete, so its object
            # exists, as on a real server.
            name = meta["meta"].get("objectName", "")
            if len(data) == meta["length"] and name not in state["objects"]:
                state["objects"][name] = {"bytes": bytes(data), "content_type": meta["meta"].get("contentType")}

    def save(self, state):
        """Called with LOCK held, after every request."""
        for upload_id, upload in state["uploads"].items():
            path = self.part(upload_id)
            have = os.path.getsize(path) if os.path.exists(path) else 0
            if have > len(upload["data"]):
                with open(path, "r+b") as f:
                    f.truncate(len(upload["data"]))
            elif have < len(upload["data"]):
                with open(path, "ab") as f:
                    f.write(upload["data"][have:])
                    f.flush()
                    os.fsync(f.fileno())
        for name, obj in state["objects"].items():
            digest = hashlib.sha256(obj["bytes"]).hexdigest()
            if self.written.get(name) != digest:
                write_atomically(self.blob(name), obj["bytes"])
                self.written[name] = digest
        for name in [n for n in self.written if n not in state["objects"]]:
            try:
                os.remove(self.blob(name))
            except FileNotFoundError:
                pass
            del self.written[name]
        saved = {
            "users": state["users"], "access": state["access"], "refresh": state["refresh"],
            "rows": state["rows"],
            "objects": {n: {"content_type": o["content_type"]} for n, o in state["objects"].items()},
            "uploads": {i: {"length": u["length"], "meta": u["meta"], "upsert": u["upsert"]}
                        for i, u in state["uploads"].items()},
        }
        write_atomically(os.path.join(self.folder, "state.json"), json.dumps(saved).encode())


def write_atomically(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


PERSISTENCE = None


def persist():
    if PERSISTENCE is not None:
        with LOCK:
            PERSISTENCE.save(STATE)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin/1"

    def log_message(self, *args):
        pass

    # --- plumbing -------------------------------------------------------
    def reply(self, status, body=b"", headers=None, content_type="application/json"):
        # What the answer confirms is kept first, as a real server does: a
        # crash right after an answer must not lose what it acknowledged.
        persist()
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        if body or self.command != "HEAD":
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(0 if self.command == "HEAD" else len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record(self, route, body):
        entry = {"route": route, "method": self.command, "path": self.path,
                 "headers": {h: self.headers[h] for h in LOGGED_HEADERS if self.headers.get(h) is not None}}
        if body and (self.headers.get("Content-Type") or "").startswith("application/json"):
            try:
                entry["json"] = json.loads(body)
            except ValueError:
                entry["json"] = None
        elif body:
            entry["bytes"] = len(body)
        with LOCK:
            STATE["counts"][route] = STATE["counts"].get(route, 0) + 1
            STATE["log"].append(entry)

    def apply_fault(self, route, body_read):
        """A switched fault for this route: sleeps, or answers for the route.
        Gives (fault, handled)."""
        fault = take_fault(route)
        if not fault:
            return None, False
        if fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if "status" in fault:
            if not body_read:
                self.read_body()
            self.reply(int(fault["status"]), fault.get("body", ""))
            return fault, True
        return fault, False

    def api_key_ok(self):
        expected = STATE["anon_key"]
        got = self.headers.get("apikey")
        if got is None or (expected is not None and got != expected):
            self.reply(401, {"message": "Invalid API key"})
            return False
        return True

    def bearer_user(self):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Bearer "):
            return None
        with LOCK:
            info = STATE["access"].get(auth[len("Bearer "):])
            if not info or info["expires"] < time.time():
                return None
            return info["user"]

    def require_user(self):
        user = self.bearer_user()
        if user is None:
            self.reply(401, {"message": "Invalid JWT"})
        return user

    # --- dispatch -------------------------------------------------------
    def route(self):
        parts = urlsplit(self.path)
        path, query = parts.path, parse_qs(parts.query)
        m = self.command
        if path.startswith("/_control/"):
            return "control", path, query
        if path == "/auth/v1/token" and m == "POST":
            grant = (query.get("grant_type") or [""])[0]
            return ("token-password" if grant == "password" else "token-refresh"), path, query
        if path == "/auth/v1/signup" and m == "POST":
            return "signup", path, query
        if path == "/auth/v1/logout" and m == "POST":
            return "logout", path, query
        if path == "/rest/v1/videos":
            return {"POST": "insert", "PATCH": "update"}.get(m, "unknown"), path, query
        if path == "/storage/v1/object/videos" and m == "DELETE":
            return "delete", path, query
        if path.startswith("/storage/v1/object/info/authenticated/videos/") and m == "GET":
            return "info", path, query
        if path.startswith("/storage/v1/object/videos/") and m == "POST":
            return "object", path, query
        if path == "/storage/v1/upload/resumable" and m == "POST":
            return "tus-create", path, query
        if path.startswith("/storage/v1/upload/resumable/"):
            return {"HEAD": "tus-head", "PATCH": "tus-patch"}.get(m, "unknown"), path, query
        return "unknown", path, query

    def handle_any(self):
        try:
            self.dispatch()
        finally:
            persist()

    def dispatch(self):
        route, path, query = self.route()
        if route == "control":
            return self.control(path, query)
        if route == "tus-patch":
            return self.tus_patch(path)
        body = self.read_body()
        self.record(route, body)
        _, handled = self.apply_fault(route, True)
        if handled:
            return
        if not self.api_key_ok():
            return
        handler = getattr(self, "do_" + route.replace("-", "_"), None)
        if handler is None:
            return self.reply(404, {"message": "Not found"})
        handler(path, query, body)

    do_GET = do_POST = do_PATCH = do_DELETE = do_HEAD = handle_any

    # --- authentication -------------------------------------------------
    def do_token_password(self, path, query, body):
        data = json.loads(body or b"{}")
        with LOCK:
            user = STATE["users"].get(data.get("email"))
        if not user or user["password"] != data.get("password"):
            return self.reply(400, {"error": "invalid_grant", "error_description": "Invalid login credentials"})
        self.reply(200, new_session(user["id"]))

    def do_token_refresh(self, path, query, body):
        data = json.loads(body or b"{}")
        with LOCK:
            info = STATE["refresh"].pop(data.get("refresh_token"), None)
        if not info:
            return self.reply(400, {"error": "invalid_grant",
                                    "error_description": "Invalid Refresh Token: Refresh Token Not Found"})
        self.reply(200, new_session(info["user"]))

    def do_signup(self, path, query, body):
        data = json.loads(body or b"{}")
        email, password = data.get("email"), data.get("password")
        with LOCK:
            if email in STATE["users"]:
                return self.reply(422, {"code": 422, "msg": "User already registered"})
            user_id = str(uuid.uuid4())
            STATE["users"][email] = {"password": password, "id": user_id}
            confirm = STATE["confirm_signup"]
        if confirm:
            return self.reply(200, {"id": user_id, "email": email, "confirmation_sent_at": "now"})
        self.reply(200, new_session(user_id))

    def do_logout(self, path, query, body):
        auth = (self.headers.get("Authorization") or "")[len("Bearer "):]
        with LOCK:
            info = STATE["access"].pop(auth, None)
            if info:
                for token in [t for t, r in STATE["refresh"].items() if r["session"] == info["session"]]:
                    del STATE["refresh"][token]
        self.reply(204)

    # --- table ----------------------------------------------------------
    def do_insert(self, path, query, body):
        user = self.require_user()
        if user is None:
            return
        row = json.loads(body or b"{}")
        row_id = str(uuid.uuid4())
        row.update({"id": row_id, "slug": secrets.token_urlsafe(6)[:8], "user_id": user})
        with LOCK:
            STATE["rows"][row_id] = row
        self.reply(201, [{"id": row["id"], "slug": row["slug"], "user_id": user}])

    def do_update(self, path, query, body):
        if self.require_user() is None:
            return
        key = (query.get("id") or [""])[0]
        if key.startswith("eq."):
            with LOCK:
                row = STATE["rows"].get(key[3:])
                if row is not None:
                    row.update(json.loads(body or b"{}"))
        self.reply(204)

    # --- storage objects ------------------------------------------------
    def do_object(self, path, query, body):
        if self.require_user() is None:
            return
        name = unquote(path[len("/storage/v1/object/videos/"):])
        upsert = self.headers.get("x-upsert") == "true"
        with LOCK:
            if name in STATE["objects"] and not upsert:
                return self.reply(409, {"error": "Duplicate", "message": "The resource already exists"})
            STATE["objects"][name] = {"bytes": body, "content_type": self.headers.get("Content-Type")}
        self.reply(200, {"Key": "videos/" + name})

    def do_delete(self, path, query, body):
        if self.require_user() is None:
            return
        prefixes = json.loads(body or b"{}").get("prefixes", [])
        with LOCK:
            gone = [n for n in STATE["objects"] if any(n.startswith(p) for p in prefixes)]
            for n in gone:
                data = STATE["objects"].pop(n)["bytes"]
                STATE["deleted"][n] = {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        self.reply(200, [{"name": n} for n in gone])

    def do_info(self, path, query, body):
        if self.require_user() is None:
            return
        name = unquote(path[len("/storage/v1/object/info/authenticated/videos/"):])
        with LOCK:
            obj = STATE["objects"].get(name)
        if obj is None:
            return self.reply(404, {"error": "not_found", "message": "Object not found"})
        self.reply(200, {"name": name, "size": len(obj["bytes"]), "content_type": obj["content_type"]})

    # --- tus --------------------------------------------------------------
    def tus_headers(self, extra=None):
        headers = {"Tus-Resumable": "1.0.0", "Cache-Control": "no-store"}
        headers.update(extra or {})
        return headers

    def do_tus_create(self, path, query, body):
        if self.require_user() is None:
            return
        if self.headers.get("Tus-Resumable") != "1.0.0":
            return self.reply(412, {"message": "Unsupported tus version"})
        try:
            length = int(self.headers.get("Upload-Length"))
            meta = decode_metadata(self.headers.get("Upload-Metadata"))
        except (TypeError, ValueError):
            return self.reply(400, {"message": "Bad upload headers"})
        upload_id = uuid.uuid4().hex
        with LOCK:
            STATE["uploads"][upload_id] = {"length": length, "data": bytearray(), "meta": meta,
                                           "upsert": self.headers.get("x-upsert") == "true"}
        self.finish_if_complete(upload_id)
        host = self.headers.get("Host") or "127.0.0.1"
        location = "http://%s/storage/v1/upload/resumable/%s" % (host, upload_id)
        fault = take_fault("tus-create-location")
        if fault and "location" in fault:
            location = fault["location"].replace("{id}", upload_id)
        self.reply(201, b"", self.tus_headers({"Location": location}))

    def do_tus_head(self, path, query, body):
        if self.require_user() is None:
            return
        upload_id = path.rsplit("/", 1)[-1]
        with LOCK:
            upload = STATE["uploads"].get(upload_id)
            offset = len(upload["data"]) if upload else None
            length = upload["length"] if upload else None
        if upload is None:
            return self.reply(404, {"message": "Upload not found"})
        fault = take_fault("tus-head-offset")
        if fault and "offset" in fault:
            offset = fault["offset"]
        self.reply(200, b"", self.tus_headers({"Upload-Offset": str(offset), "Upload-Length": str(length)}))

    def finish_if_complete(self, upload_id):
        with LOCK:
            upload = STATE["uploads"].get(upload_id)
            if upload is None or len(upload["data"]) != upload["length"]:
                return
            name = upload["meta"].get("objectName", "")
            if name in STATE["objects"] and not upload["upsert"]:
                return
            STATE["objects"][name] = {"bytes": bytes(upload["data"]),
                                      "content_type": upload["meta"].get("contentType")}

    def tus_patch(self, path):
        length = int(self.headers.get("Content-Length") or 0)
        entry_route = "tus-patch"
        fault = take_fault(entry_route)
        if fault and fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if fault and "drop_after" in fault:
            # Keep what arrived before the break, as a tus server does.
            got = self.rfile.read(min(length, int(fault["drop_after"])))
            self.record(entry_route, got)
            upload_id = path.rsplit("/", 1)[-1]
            with LOCK:
                upload = STATE["uploads"].get(upload_id)
                offset = self.headers.get("Upload-Offset")
                if upload is not None and offset is not None and int(offset) == len(upload["data"]):
                    upload["data"].extend(got)
            self.finish_if_complete(upload_id)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        body = self.rfile.read(length) if length else b""
        self.record(entry_route, body)
        if fault and "status" in fault:
            if "keep" in fault:
                upload_id = path.rsplit("/", 1)[-1]
                with LOCK:
                    upload = STATE["uploads"].get(upload_id)
                    if upload is not None:
                        upload["data"].extend(body[:int(fault["keep"])])
                self.finish_if_complete(upload_id)
            return self.reply(int(fault["status"]), fault.get("body", ""))
        if not self.api_key_ok() or self.require_user() is None:
            return
        if self.headers.get("Content-Type") != "application/offset+octet-stream":
            return self.reply(415, {"message": "Bad content type"})
        upload_id = path.rsplit("/", 1)[-1]
        with LOCK:
            upload = STATE["uploads"].get(upload_id)
            if upload is None:
                status = 404
            else:
                current = len(upload["data"])
                try:
                    claimed = int(self.headers.get("Upload-Offset"))
                except (TypeError, ValueError):
                    claimed = -1
                if claimed != current:
                    status = 409
                elif current + len(body) > upload["length"]:
                    status = 413
                else:
                    status = 204
                    if not (fault and fault.get("stuck_offset")):
                        upload["data"].extend(body)
                    current = len(upload["data"])
        if status == 404:
            return self.reply(404, {"message": "Upload not found"})
        if status == 409:
            return self.reply(409, {"message": "Upload-Offset conflict"})
        if status == 413:
            return self.reply(413, {"message": "Upload is larger than its length"})
        self.finish_if_complete(upload_id)
        if fault and "offset" in fault:
            current = fault["offset"]
        self.reply(204, b"", self.tus_headers({"Upload-Offset": str(current)}))

    # --- control ----------------------------------------------------------
    def control(self, path, query):
        body = self.read_body()
        data = json.loads(body) if body else {}
        if path == "/_control/fault":
            fault = dict(data)
            route = fault.pop("route")
            fault["times"] = int(fault.get("times", 1))
            # The creation's address and the HEAD's offset are separate queues
            # so that other faults of the same route stay independent.
            if route == "tus-create" and "location" in fault:
                route = "tus-create-location"
            if route == "tus-head" and "offset" in fault:
                route = "tus-head-offset"
            with LOCK:
                STATE["faults"].setdefault(route, []).append(fault)
            return self.reply(200, {"ok": True})
        if path == "/_control/reset":
            with LOCK:
                for key in ("faults", "counts"):
                    STATE[key] = {}
                STATE["log"] = []
            return self.reply(200, {"ok": True})
        if path == "/_control/config":
            with LOCK:
                for key in ("expires_in", "confirm_signup"):
                    if key in data:
                        STATE[key] = data[key]
            return self.reply(200, {"ok": True})
        if path == "/_control/user":
            with LOCK:
                user = STATE["users"].setdefault(data["email"], {"password": data["password"],
                                                                  "id": str(uuid.uuid4())})
                user["password"] = data["password"]
            return self.reply(200, {"id": user["id"]})
        if path == "/_control/state":
            with LOCK:
                state = {
                    "counts": dict(STATE["counts"]),
                    "log": list(STATE["log"]),
                    "rows": dict(STATE["rows"]),
                    "objects": {n: {"size": len(o["bytes"]), "sha256": hashlib.sha256(o["bytes"]).hexdigest(),
                                    "content_type": o["content_type"]} for n, o in STATE["objects"].items()},
                    "uploads": {i: {"length": u["length"], "offset": len(u["data"]), "meta": u["meta"],
                                    "upsert": u["upsert"]} for i, u in STATE["uploads"].items()},
                    "deleted": dict(STATE["deleted"]),
                    "refresh_tokens": len(STATE["refresh"]),
                }
            return self.reply(200, state)
        if path == "/_control/object":
            name = (query.get("path") or [""])[0]
            with LOCK:
                obj = STATE["objects"].get(name)
            if obj is None:
                return self.reply(404, {"message": "no such object"})
            return self.reply(200, obj["bytes"], content_type="application/octet-stream")
        self.reply(404, {"message": "no such control"})


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up (time-out, cancelled upload) is expected.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Stand-in backend for KIVO tests")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--anon-key", default=None, help="require this apikey (default: any)")
    parser.add_argument("--user", action="append", default=[], help="EMAIL:PASSWORD, may repeat")
    parser.add_argument("--expires-in", type=int, default=3600)
    parser.add_argument("--data", default=None, help="keep lasting state in this folder")
    args = parser.parse_args()
    users = {}
    for spec in args.user:
        email, _, password = spec.partition(":")
        users[email] = {"password": password, "id": str(uuid.uuid4())}
    global STATE
    STATE = fresh_state(users, args.anon_key, args.expires_in)
    if args.data:
        global PERSISTENCE
        PERSISTENCE = Persistence(args.data)
        PERSISTENCE.load(STATE)
    server = Server(("127.0.0.1", args.port), Handler)
    # Ends with the test that started it, even when that one crashed.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
