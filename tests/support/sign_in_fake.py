"""Loopback stand-ins for the sign-in services, served by https_host.py next to its files.

GitHub's and Google's consent pages, the maker's web service (its "/auth/callback" page and token
paths) and Google's token endpoint, on one host, as a browser and the back end reach them:

- GET /login/oauth/authorize and GET /o/oauth2/v2/auth (GitHub, Google): consent is given at once
  (or refused with "deny"); the answer is a 302 to redirect_uri with a fresh one-time code and the
  state unchanged. The code is bound to the client id, the redirect URI and the PKCE challenge
  (S256 only).
- GET /auth/callback (the maker's page): a 302 to http://127.0.0.1:<port named by the state>/auth/callback
  with the same query.
- POST /api/auth/github/token: {"code", "codeVerifier"} answers a GitHubCredential for the
  configured user; {"accessToken", "currentJwt"} a fresh one for an access token it issued.
- POST /api/auth/google/token: {"clientId", "code", "redirectUri", "codeVerifier"} answers Google's
  token answer; {"clientId", "refreshToken"} a refreshed one. "serverSecretMissing" answers 500 with
  "client_secret is missing".
- POST /token (Google's own endpoint): the same as form fields, with "client_secret".
Session tokens are unsigned JWTs ("alg": "none") whose "sub" is the user id and "exp" now plus
"ttlSeconds" (3600).

POST /__host/sign-in sets the configuration (merged over the defaults below); GET /__host/sign-in
answers {"exchanges": [{path, body}], "authorizations": [{path, query}]}, and POST
/__host/sign-in/reset clears both lists and every issued code and token.
"""

import base64
import hashlib
import json
import secrets
import threading
import time
import urllib.parse

DEFAULTS = {
    "github": {"user": {"id": "4242", "login": "octo", "name": "Octo Cat", "email": "octo@example.com",
                        "avatar_url": ""}},
    "google": {"claims": {"sub": "g-1001", "email": "ada@example.com", "name": "Ada Lovelace"},
               "refreshToken": True},
    "deny": False,
    "ttlSeconds": 3600,
    "jwtSub": None,              # a GitHub session subject other than the user id
    "serverSecretMissing": False,
    "clientSecret": "test-secret",
}


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unsigned_jwt(claims):
    header = b64url(json.dumps({"alg": "none", "typ": "JWT"}).encode())
    body = b64url(json.dumps(claims).encode())
    return f"{header}.{body}.sig"


class SignInFake:
    def __init__(self):
        self.lock = threading.Lock()
        self.config = json.loads(json.dumps(DEFAULTS))
        self.codes = {}
        self.access_tokens = {}
        self.refresh_tokens = {}
        self.exchanges = []
        self.authorizations = []

    # --- control -----------------------------------------------------------------------------

    def configure(self, body):
        update = json.loads(body or b"{}")
        with self.lock:
            for key, value in update.items():
                if isinstance(value, dict) and isinstance(self.config.get(key), dict):
                    self.config[key].update(value)
                else:
                    self.config[key] = value

    def report(self):
        with self.lock:
            return {"exchanges": list(self.exchanges), "authorizations": list(self.authorizations)}

    def reset(self):
        with self.lock:
            self.config = json.loads(json.dumps(DEFAULTS))
            self.codes.clear()
            self.access_tokens.clear()
            self.refresh_tokens.clear()
            self.exchanges.clear()
            self.authorizations.clear()

    # --- routes ------------------------------------------------------------------------------

    def handles(self, method, path):
        if method == "GET":
            return path in ("/login/oauth/authorize", "/o/oauth2/v2/auth", "/auth/callback")
        return path in ("/api/auth/github/token", "/api/auth/google/token", "/token")

    def get(self, path, query):
        """(status, headers, body) for a browser page."""
        q = urllib.parse.parse_qs(query, keep_blank_values=True)
        one = lambda k: q.get(k, [""])[0]
        if path == "/auth/callback":
            state = one("state")
            port = state.split(";")[0].removeprefix("port=") if state.startswith("port=") else ""
            if not port.isdigit():
                return 400, {}, b"state names no port"
            return 302, {"Location": f"http://127.0.0.1:{port}/auth/callback?{query}"}, b""
        provider = "github" if path == "/login/oauth/authorize" else "google"
        with self.lock:
            self.authorizations.append({"path": path, "query": query})
            deny = self.config["deny"]
        redirect = one("redirect_uri")
        if not redirect.startswith("https://"):
            return 400, {}, b"redirect_uri must be https"
        if one("code_challenge_method") != "S256" or not one("code_challenge"):
            return 400, {}, b"PKCE S256 challenge required"
        params = {"state": one("state")}
        if deny:
            params["error"] = "access_denied"
        else:
            code = secrets.token_urlsafe(12)
            with self.lock:
                self.codes[code] = {"provider": provider, "challenge": one("code_challenge"),
                                    "redirect": redirect, "clientId": one("client_id")}
            params["code"] = code
        return 302, {"Location": redirect + "?" + urllib.parse.urlencode(params)}, b""

    def post(self, path, content_type, body):
        """(status, headers, body) for a token call."""
        text = body.decode("utf-8", "replace")
        if "json" in content_type:
            try:
                fields = json.loads(text)
            except ValueError:
                return self.json(400, {"error": "invalid_json"})
        else:
            fields = {k: v[0] for k, v in urllib.parse.parse_qs(text, keep_blank_values=True).items()}
        with self.lock:
            self.exchanges.append({"path": path, "body": fields, "contentType": content_type})
        if path == "/api/auth/github/token":
            return self.github(fields)
        if path == "/api/auth/google/token":
            with self.lock:
                missing = self.config["serverSecretMissing"]
            if missing:
                return 500, {"Content-Type": "application/json"}, b'{"error":"client_secret is missing"}'
            return self.google(fields.get("code"), fields.get("codeVerifier"), fields.get("redirectUri"),
                               fields.get("refreshToken"))
        with self.lock:
            expected = self.config["clientSecret"]
        if fields.get("client_secret") != expected:
            return self.json(401, {"error": "invalid_client"})
        grant = fields.get("grant_type")
        if grant == "authorization_code":
            return self.google(fields.get("code"), fields.get("code_verifier"), fields.get("redirect_uri"), None)
        if grant == "refresh_token":
            return self.google(None, None, None, fields.get("refresh_token"))
        return self.json(400, {"error": "unsupported_grant_type"})

    # --- token answers -----------------------------------------------------------------------

    def json(self, status, value):
        return status, {"Content-Type": "application/json"}, json.dumps(value).encode()

    def redeem(self, provider, code, verifier, redirect=None):
        with self.lock:
            grant = self.codes.pop(code or "", None)
        if not grant or grant["provider"] != provider:
            return "bad_verification_code"
        challenge = b64url(hashlib.sha256((verifier or "").encode()).digest())
        if challenge != grant["challenge"]:
            return "invalid_grant: PKCE verification failed"
        if redirect is not None and redirect != grant["redirect"]:
            return "redirect_uri_mismatch"
        return None

    def github(self, fields):
        with self.lock:
            user = dict(self.config["github"]["user"])
            ttl = self.config["ttlSeconds"]
            sub = self.config["jwtSub"] or user["id"]
        if "code" in fields:
            problem = self.redeem("github", fields["code"], fields.get("codeVerifier"))
            if problem:
                return self.json(401, {"error": problem})
        elif "accessToken" in fields and "currentJwt" in fields:
            with self.lock:
                known = fields["accessToken"] in self.access_tokens
            if not known:
                return self.json(401, {"error": "bad_refresh"})
        else:
            return self.json(400, {"error": "missing code"})
        access = "gho_" + secrets.token_urlsafe(16)
        with self.lock:
            self.access_tokens[access] = True
        jwt = unsigned_jwt({"sub": sub, "exp": int(time.time()) + ttl, "login": user["login"]})
        return self.json(200, {"jwt": jwt, "accessToken": access, "user": user})

    def google(self, code, verifier, redirect, refresh):
        with self.lock:
            claims = dict(self.config["google"]["claims"])
            give_refresh = self.config["google"]["refreshToken"]
            ttl = self.config["ttlSeconds"]
        if refresh is not None:
            with self.lock:
                known = refresh in self.refresh_tokens
            if not known:
                return self.json(400, {"error": "invalid_grant"})
        else:
            problem = self.redeem("google", code, verifier, redirect)
            if problem:
                return self.json(400, {"error": problem})
        claims["exp"] = int(time.time()) + ttl
        answer = {"id_token": unsigned_jwt(claims), "access_token": "ya29." + secrets.token_urlsafe(16)}
        if give_refresh:
            token = "1//" + secrets.token_urlsafe(16)
            with self.lock:
                self.refresh_tokens[token] = True
            answer["refresh_token"] = token
        return self.json(200, answer)
