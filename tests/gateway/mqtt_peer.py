#!/usr/bin/python3
"""An MQTT client for the gateway's tests, on paho (Debian's python3-paho-mqtt).

mqtt_peer.py PORT CA USER PASSWORD_FILE TOPIC_FILTER

Connects to 127.0.0.1:PORT over TLS (the CA verifies the broker), subscribes
to TOPIC_FILTER and prints every message as a JSON line
{"topic": ..., "payload": ..., "retain": ...}; prints {"ready": true} once
subscribed (again after each reconnection). Each line on standard input
"pub TOPIC PAYLOAD" publishes PAYLOAD (QoS 1).
"""
import json
import os
import ssl
import sys
import threading

import paho.mqtt.client as mqtt

port, ca, user, pwfile, topic = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
with open(pwfile) as f:
    password = f.read().split("\n")[1]
out = threading.Lock()


def say(obj):
    with out:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def on_connect(client, userdata, flags, rc):
    if rc == 0:
        client.subscribe(topic, qos=1)


def on_subscribe(client, userdata, mid, granted):
    say({"ready": True})


def on_message(client, userdata, msg):
    say({"topic": msg.topic, "payload": msg.payload.decode("utf-8", "replace"), "retain": bool(msg.retain)})


c = mqtt.Client(client_id="qelio-test-peer-%d" % os.getpid(), clean_session=True)
c.username_pw_set(user, password)
c.tls_set(ca_certs=ca, cert_reqs=ssl.CERT_REQUIRED)
c.on_connect = on_connect
c.on_subscribe = on_subscribe
c.on_message = on_message
c.reconnect_delay_set(min_delay=1, max_delay=2)
c.connect_async("127.0.0.1", int(port), keepalive=30)
c.loop_start()
for line in sys.stdin:
    parts = line.rstrip("\n").split(" ", 2)
    if len(parts) == 3 and parts[0] == "pub":
        c.publish(parts[1], parts[2], qos=1)
c.loop_stop()
