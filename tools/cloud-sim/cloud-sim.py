#!/usr/bin/python3
"""A local test cloud for QelIO: the REST API over HTTPS and a bridge on an
MQTT broker that answers set-value publishes.

  cloud-sim.py certs DIR                     make a test CA and certificates
  cloud-sim.py broker-conf DIR --port P      mosquitto.conf and password file
  cloud-sim.py serve --certs DIR [options]   serve the API (prints its address)

Only Debian packages are used (python3-cryptography, python3-paho-mqtt).
Everything listens on 127.0.0.1 only.
"""

import argparse
import base64
import datetime
import hashlib
import http.server
import json
import os
import secrets
import socketserver
import ssl
import sys
import threading
import time

DEFAULT_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data.json")


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# --- certificates -------------------------------------------------------------

def make_certs(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress

    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)

    def key():
        return ec.generate_private_key(ec.SECP256R1())

    def write(name, cert, k):
        with open(os.path.join(folder, name + ".pem"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        path = os.path.join(folder, name + ".key")
        with open(path, "wb") as f:
            f.write(k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
        os.chmod(path, 0o600)

    def ca(cn):
        k = key()
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])
        cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
                .public_key(k.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=30))
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                             content_commitment=False, key_encipherment=False,
                                             data_encipherment=False, key_agreement=False,
                                             encipher_only=False, decipher_only=False), critical=True)
                .sign(k, hashes.SHA256()))
        return cert, k

    def leaf(cn, names, ips, issuer, issuer_key, before, after):
        k = key()
        sans = [x509.DNSName(n) for n in names] + [x509.IPAddress(ipaddress.ip_address(i)) for i in ips]
        cert = (x509.CertificateBuilder()
                .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]))
                .issuer_name(issuer.subject).public_key(k.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(before).not_valid_after(after)
                .add_extension(x509.SubjectAlternativeName(sans), critical=False)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                               critical=False)
                .sign(issuer_key, hashes.SHA256()))
        return cert, k

    ca_cert, ca_key = ca("QelIO test CA")
    write("ca", ca_cert, ca_key)
    other_cert, other_key = ca("Unrelated test CA")
    write("other-ca", other_cert, other_key)
    good = (now - datetime.timedelta(days=1), now + datetime.timedelta(days=30))
    write("server", *leaf("localhost", ["localhost"], ["127.0.0.1", "::1"], ca_cert, ca_key, *good))
    write("wronghost", *leaf("wrong.invalid", ["wrong.invalid"], [], ca_cert, ca_key, *good))
    write("expired", *leaf("localhost", ["localhost"], ["127.0.0.1"], ca_cert, ca_key,
                           now - datetime.timedelta(days=30), now - datetime.timedelta(days=1)))
    self_cert, self_key = ca("localhost")
    write("selfsigned", self_cert, self_key)


# --- data ---------------------------------------------------------------------

def md5_upper(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest().upper()


class Store:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.users = {u["account"]: u["password"] for u in data.get("users", [])}
        self.bridge = data.get("bridge", {})
        self.devices = list(data.get("devices", []))
        filler = data.get("filler")
        if filler:
            for i in range(1, int(filler["count"]) + 1):
                self.devices.append({
                    "devid": "%s%04d" % (filler["prefix"], i), "name": "Filler %d" % i,
                    "onlineStatus": i % 2, "owner": filler["owner"],
                    "slaves": [{"slaveName": "S", "slaveIndex": "1", "points": [
                        {"name": "Value", "type": 0, "id": 1, "unit": "", "writeRead": 0,
                         "value": str(i)}]}]})
        self.tokens = {}
        self.lock = threading.Lock()

    def owned(self, account):
        return [d for d in self.devices if d.get("owner") == account]

    def device(self, devid):
        for d in self.devices:
            if d["devid"] == devid:
                return d
        return None

    def point(self, devid, slave_index, point_id):
        d = self.device(devid)
        if not d:
            return None
        for s in d.get("slaves", []):
            if s.get("slaveIndex") != slave_index:
                continue
            for p in s.get("points", []):
                if str(p["id"]) == str(point_id):
                    return p
        return None


# --- REST ---------------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "cloud-sim"

    def log_message(self, fmt, *args):
        pass

    def send_json(self, obj, code=200):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.send_json({"status": 405}, 405)

    def do_POST(self):
        srv = self.server
        length = int(self.headers.get("Content-Length") or 0)
        if length > 1 << 20:
            self.send_json({"status": 413}, 413)
            return
        raw = self.rfile.read(length)
        name = self.path.rsplit("/", 1)[-1]
        # The body as received, secrets masked, so tests can check member order.
        shown = raw.decode("utf-8", "replace")
        try:
            obj = json.loads(raw.decode("utf-8"))
            for k in ("token", "password"):
                if k in obj:
                    shown = shown.replace(json.dumps(obj[k]), '"***"')
        except Exception:
            obj = None
        log("request %s %s %s" % (self.path, self.headers.get("Content-Type"), shown))
        fault = srv.faults.get(name)
        if fault and self.play_fault(fault, name):
            return
        if self.headers.get("Content-Type", "").split(";")[0].strip() != "application/json":
            self.send_json({"status": 415})
            return
        if not isinstance(obj, dict):
            self.send_json({"status": 400})
            return
        routes = {
            "/qelCloud/user/login": self.login,
            "/qelCloud/dev/getDevs": self.get_devs,
            "/qelCloud/datadic/getDataPointInfoByDevice": self.point_info,
            "/qelCloud/datadic/getLastData": self.last_data,
        }
        route = routes.get(self.path)
        if not route:
            self.send_json({"status": 404}, 404)
            return
        if route != self.login:
            account = srv.store.tokens.get(obj.get("token"))
            if not account:
                self.send_json({"status": 401, "msg": "bad token"})
                return
            obj["_account"] = account
        route(obj)

    def play_fault(self, fault, name):
        if fault == "http500":
            self.send_json({"status": 500}, 500)
        elif fault == "nojson":
            body = b"<html>gateway</html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif fault == "close":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"status":0,"data":{"tok')
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif fault == "big":
            size = 5 * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            try:
                chunk = b" " * 65536
                for _ in range(size // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif fault == "bigchunked":
            # No length given: the client must stop reading by itself.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                chunk = b" " * 65536
                for _ in range(6 * 1024 * 1024 // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif fault == "redirect":
            host, port = self.server.server_address[:2]
            self.send_response(307)
            self.send_header("Location", "https://localhost:%d%s" % (port, self.path))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif fault == "slow":
            time.sleep(3)
            return False
        elif fault == "trickle":
            # Headers at once, then one byte of the body every half second.
            body = json.dumps({"status": 0, "data": {"token": "t" * 100}}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
            self.close_connection = True
        elif fault == "hang":
            # Takes the request and never answers.
            time.sleep(600)
            self.close_connection = True
        elif fault == "notoken" and name == "login":
            self.send_json({"status": 0, "data": {}})
        elif fault == "status65536":
            self.send_json({"status": 65536, "data": {"token": "x", "total": 1, "dev": []}})
        else:
            return False
        return True

    def login(self, obj):
        store = self.server.store
        account = obj.get("account")
        if not isinstance(account, str) or account not in store.users or \
                obj.get("password") != md5_upper(store.users[account]):
            self.send_json({"status": 1001, "msg": "bad account or password"})
            return
        token = secrets.token_hex(16)
        with store.lock:
            store.tokens[token] = account
        self.send_json({"status": 0, "data": {"token": token}})

    def get_devs(self, obj):
        devs = self.server.store.owned(obj["_account"])
        page = obj.get("page_param") or {}
        offset, limit = int(page.get("offset", 0)), int(page.get("limit", 12))
        out = [{"devid": d["devid"], "name": d["name"], "onlineStatus": d["onlineStatus"],
                "group": "", "img": "", "pass": ""} for d in devs[offset:offset + limit]]
        self.send_json({"status": 0, "data": {"total": len(devs), "dev": out}})

    def point_info(self, obj):
        store = self.server.store
        out = []
        for devid in obj.get("deviceIds") or []:
            d = store.device(devid)
            if not d or d.get("owner") != obj["_account"]:
                continue
            slaves = []
            for s in d.get("slaves", []):
                desc = []
                for p in s.get("points", []):
                    e = {"name": p["name"], "type": p["type"], "id": p["id"]}
                    if p.get("unit"):
                        e["unit"] = p["unit"]
                    if not p.get("noCmd"):
                        e["iotModbusDataCmd"] = {} if p.get("noWriteRead") else {"writeRead": p.get("writeRead", 0)}
                    desc.append(e)
                entry = {"slaveName": s.get("slaveName", ""), "iotDataDescription": desc}
                if "slaveIndex" in s:
                    entry["slaveIndex"] = s["slaveIndex"]
                slaves.append(entry)
            out.append({"deviceId": devid, "slaves": slaves})
        self.send_json({"status": 0, "data": out})

    def last_data(self, obj):
        store = self.server.store
        out = []
        for r in obj.get("devDataIds") or []:
            d = store.device(r.get("devId"))
            if not d or d.get("owner") != obj["_account"]:
                continue  # only the owner sees a device's values
            p = store.point(r.get("devId"), r.get("slaveIndex"), r.get("dataId"))
            if p is not None:
                out.append({"deviceId": r["devId"], "slaveIndex": r["slaveIndex"],
                            "dataPointId": str(p["id"]), "value": p["value"]})
        self.send_json({"status": 0, "data": out})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# --- bridge on the broker -----------------------------------------------------

def start_bridge(store, args):
    import paho.mqtt.client as mqtt

    client = mqtt.Client(client_id="cloud-sim-bridge-%d" % os.getpid(), protocol=mqtt.MQTTv311)
    client.tls_set(ca_certs=os.path.join(args.certs, "ca.pem"))
    client.username_pw_set(store.bridge["user"], store.bridge["password"])
    client.reconnect_delay_set(1, 4)

    def push(devid, slave_index, point_id, value, retain=False):
        client.publish("qel/dev/%s/points" % devid, json.dumps(
            {"dataPoints": [{"slaveIndex": slave_index, "pointId": str(point_id), "value": value}]}),
            qos=1, retain=retain)

    def on_connect(c, userdata, flags, rc):
        if rc == 0:
            c.subscribe("qel/dev/+/set", qos=1)
        else:
            log("bridge refused", rc)

    def on_subscribe(c, userdata, mid, granted):
        log("bridge ready")

    def on_message(c, userdata, msg):
        devid = msg.topic.split("/")[2]
        try:
            body = json.loads(msg.payload.decode("utf-8"))
            slave_index, point_id, value = body["slaveIndex"], body["pointId"], body["value"]
            if not all(isinstance(x, str) for x in (slave_index, point_id, value)):
                raise ValueError("texts expected")
        except Exception as e:
            log("bridge bad set on %s: %s" % (devid, e))
            return
        with store.lock:
            p = store.point(devid, slave_index, point_id)
            ok = p is not None and p.get("writeRead") == 1
            if ok:
                p["value"] = value
        log("set %s %s %s = %s %s" % (devid, slave_index, point_id, value, "ok" if ok else "refused"))
        c.publish("qel/dev/%s/ack" % devid, json.dumps(
            {"slaveIndex": slave_index, "pointId": point_id, "value": value, "result": 0 if ok else 1}), qos=1)
        if ok:
            push(devid, slave_index, point_id, value)

    client.on_connect = on_connect
    client.on_subscribe = on_subscribe
    client.on_message = on_message
    client.connect_async("127.0.0.1", args.broker, keepalive=30)
    client.loop_start()

    def flood(devid, count, size):
        # Values count up over ten points (ids 100..109) so the newest of each is known.
        inflight = []
        for i in range(count):
            head = '{"dataPoints":[{"slaveIndex":"1","pointId":"%d","value":"%d"}],"pad":"' % (100 + i % 10, i)
            body = head + "x" * max(0, size - len(head) - 2) + '"}'
            inflight.append(client.publish("qel/dev/%s/points" % devid, body, qos=1))
            if len(inflight) >= 20:
                inflight.pop(0).wait_for_publish()
        for m in inflight:
            m.wait_for_publish()
        log("flooded %s %d" % (devid, count))

    # Commands on standard input: "push DEVID SLAVE POINT VALUE [retain]",
    # "status DEVID 0|1", "flood DEVID COUNT SIZE".
    def read_commands():
        for line in sys.stdin:
            parts = line.split()
            if len(parts) in (5, 6) and parts[0] == "push":
                retain = len(parts) == 6 and parts[5] == "retain"
                if not retain:
                    with store.lock:
                        p = store.point(parts[1], parts[2], parts[3])
                        if p is not None:
                            p["value"] = parts[4]
                push(*parts[1:5], retain=retain)
                log("pushed %s" % " ".join(parts[1:]))
            elif len(parts) == 4 and parts[0] == "flood":
                flood(parts[1], int(parts[2]), int(parts[3]))
            elif len(parts) == 3 and parts[0] == "status":
                client.publish("qel/dev/%s/status" % parts[1],
                               json.dumps({"onlineStatus": int(parts[2])}), qos=1)
                log("status %s %s" % (parts[1], parts[2]))
    threading.Thread(target=read_commands, daemon=True).start()
    return client


# --- main ---------------------------------------------------------------------

def mosquitto_hash(password):
    salt = secrets.token_bytes(12)
    digest = hashlib.sha512(password.encode("utf-8") + salt).digest()
    return "$6$%s$%s" % (base64.b64encode(salt).decode(), base64.b64encode(digest).decode())


def broker_acl(store):
    """Least privilege: each account reads the pushes and writes the set-values
    of its own devices only; the bridge takes every set-value and answers."""
    lines = []
    for account in store.users:
        lines.append("user %s" % account)
        for d in store.owned(account):
            devid = d["devid"]
            if any(c in devid for c in "/+# \t\r\n"):
                continue  # not usable in a topic
            lines += ["topic read qel/dev/%s/%s" % (devid, kind) for kind in ("points", "status", "ack")]
            lines.append("topic write qel/dev/%s/set" % devid)
        lines.append("")
    lines += ["user %s" % store.bridge["user"], "topic read qel/dev/+/set"]
    lines += ["topic write qel/dev/+/%s" % kind for kind in ("points", "status", "ack")]
    return "\n".join(lines) + "\n"


def broker_conf(folder, port, data_path, cert_name="server", plain=False, name="mosquitto.conf", max_queued=None):
    store = Store(data_path)
    users = dict(store.users)
    users[store.bridge["user"]] = store.bridge["password"]
    passwd = os.path.join(folder, "passwd")
    with open(passwd, "w") as f:
        for user, pw in users.items():
            f.write("%s:%s\n" % (user, mosquitto_hash(pw)))
    os.chmod(passwd, 0o600)
    acl = os.path.join(folder, "acl")
    with open(acl, "w") as f:
        f.write(broker_acl(store))
    os.chmod(acl, 0o600)
    conf = os.path.join(folder, name)
    with open(conf, "w") as f:
        f.write("user root\npersistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n"
                "log_type notice\nper_listener_settings false\nallow_anonymous false\n"
                "password_file %s\nacl_file %s\n" % (passwd, acl))
        if max_queued is not None:
            f.write("max_queued_messages %d\n" % max_queued)
        f.write("listener %d 127.0.0.1\n" % port)
        if not plain:
            f.write("cafile %s\ncertfile %s\nkeyfile %s\n"
                    % (os.path.join(folder, "ca.pem"), os.path.join(folder, cert_name + ".pem"),
                       os.path.join(folder, cert_name + ".key")))
    print(conf)


def main():
    ap = argparse.ArgumentParser(description="QelIO test cloud")
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("certs")
    c.add_argument("dir")
    b = sub.add_parser("broker-conf")
    b.add_argument("dir")
    b.add_argument("--port", type=int, required=True)
    b.add_argument("--data", default=DEFAULT_DATA)
    b.add_argument("--cert-name", default="server", help="server, wronghost, expired or selfsigned")
    b.add_argument("--plain", action="store_true", help="a listener without TLS")
    b.add_argument("--name", default="mosquitto.conf", help="file name of the configuration")
    b.add_argument("--max-queued", type=int, help="messages the broker keeps for a slow client (0: no limit)")
    s = sub.add_parser("serve")
    s.add_argument("--certs", required=True)
    s.add_argument("--cert-name", default="server")
    s.add_argument("--data", default=DEFAULT_DATA)
    s.add_argument("--broker", type=int, default=0, help="port of the MQTT broker for the bridge")
    s.add_argument("--fault", action="append", default=[],
                   help="NAME=KIND, NAME the last path part (login, getDevs, ...), KIND one of "
                        "http500 nojson close big bigchunked redirect slow trickle hang notoken status65536")
    args = ap.parse_args()

    if args.cmd == "certs":
        make_certs(args.dir)
        return
    if args.cmd == "broker-conf":
        broker_conf(args.dir, args.port, args.data, args.cert_name, args.plain, args.name, args.max_queued)
        return

    store = Store(args.data)
    srv = Server(("127.0.0.1", 0), Handler)
    srv.store = store
    srv.faults = dict(f.split("=", 1) for f in args.fault)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(args.certs, args.cert_name + ".pem"),
                        os.path.join(args.certs, args.cert_name + ".key"))
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    if args.broker:
        start_bridge(store, args)
    print("https://127.0.0.1:%d" % srv.server_address[1], flush=True)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
