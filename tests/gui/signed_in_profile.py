#!/usr/bin/python3
"""Lays out a profile whose window opens on the main screens: the runtime's required packages
recorded as installed (as after the first-run set-up) and a signed-in user in the window's local
storage (the user record and an unsigned session token with a far expiry, as an earlier version
stored it in plain; the page moves the token into the credential store on first read).

Usage: signed_in_profile.py TAVRO_BIN DATA_HOME
"""
import base64
import json
import os
import sqlite3
import subprocess
import sys

binary, data_home = sys.argv[1], sys.argv[2]
env = dict(os.environ, XDG_DATA_HOME=data_home)

listed = json.loads(subprocess.run([binary, "deps", "list", "--json"], env=env, check=True, capture_output=True, text=True).stdout)
packages = {}
for entry in listed:
    if not entry["required"]:
        continue
    dependencies = {
        d["id"]: {"id": d["id"], "packageName": d["packageName"], "version": d["version"], "dependencyType": d["dependencyType"], "installedPaths": []}
        for d in entry["dependencies"]
    }
    packages[entry["id"]] = {"id": entry["id"], "installedAtEpochMs": 0, "dependencies": dependencies}
runtime = os.path.join(data_home, "tavro", "external")
os.makedirs(runtime, exist_ok=True)
with open(os.path.join(runtime, ".dep-manifest.json"), "w") as f:
    json.dump({"schemaVersion": 1, "packages": packages}, f)


def b64(value):
    return base64.urlsafe_b64encode(json.dumps(value).encode()).decode().rstrip("=")


user = {"_id": "gui-user", "uid": "gui-user", "name": "GUI User", "displayName": "GUI User", "email": "gui@example.com",
        "image": None, "photoURL": None, "provider": "github"}
stored = {
    "auth_user": json.dumps(user),
    "auth_id_token": b64({"alg": "none"}) + "." + b64({"sub": "gui-user", "exp": 4102444800}) + ".gui",
    "auth_provider": "github",
}
# WebKitGTK keeps an origin's local storage in one SQLite file, its values as UTF-16 text.
folder = os.path.join(data_home, "com.tavro.app", "webview", "localstorage")
os.makedirs(folder, exist_ok=True)
db = sqlite3.connect(os.path.join(folder, "tavro_localhost_0.localstorage"))
db.execute("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)")
db.executemany("INSERT INTO ItemTable VALUES (?, ?)", [(k, v.encode("utf-16-le")) for k, v in stored.items()])
db.commit()
db.close()
