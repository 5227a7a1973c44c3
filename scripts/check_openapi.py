#!/usr/bin/python3
"""Checks of the API guide docs/openapi.json, with Debian's python3-jsonschema.

  check_openapi.py document DOC          the document against the OpenAPI 3.1
                                         structure, every schema in it against
                                         JSON Schema 2020-12, every $ref
                                         resolved, every example against its
                                         schema
  check_openapi.py routes DOC ROUTES     ROUTES ("METHOD /path/:param" lines, as
                                         `server -routes` prints them) and the
                                         document's operations, both ways
  check_openapi.py replies DOC DIR       every reply the HTTP tests collected
                                         under DIR (*.jsonl) against the
                                         document's schema for its route and
                                         status

  check_openapi.py papers DOC FILE       the papers of FILE ({"papers": [paper
                                         replies], "submitted": [{tipe_soal,
                                         jawab}]}): each slot matches the
                                         variant of its question's type and
                                         every other variant rejects it; each
                                         answer sent is of its type's form

Each prints what it found wrong and exits 1 when anything was.
"""
import glob
import json
import re
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import best_match

METHODS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"]
EXT = {"^x-": {}}


def obj(props, required=(), patterns=None, extensible=True):
    s = {"type": "object", "properties": props, "additionalProperties": False}
    pats = dict(EXT) if extensible else {}
    pats.update(patterns or {})
    if pats:
        s["patternProperties"] = pats
    if required:
        s["required"] = list(required)
    return s


def ref(name):
    return {"$ref": "#/$defs/" + name}


def map_of(name):
    return {"type": "object", "additionalProperties": ref(name)}


def or_ref(name):
    return {"if": {"type": "object", "required": ["$ref"]},
            "then": ref("reference"), "else": ref(name)}


# The OpenAPI 3.1 document structure (the fixed fields of each object, their
# kinds and what is required), after the schema OpenAPI 3.1 publishes for it.
META = {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "$defs": {
        "reference": obj({"$ref": {"type": "string", "format": "uri-reference"},
                          "summary": {"type": "string"}, "description": {"type": "string"}},
                         ["$ref"], extensible=False),
        "info": obj({"title": {"type": "string"}, "summary": {"type": "string"},
                     "description": {"type": "string"},
                     "termsOfService": {"type": "string"},
                     "contact": {"type": "object"}, "license": {"type": "object"},
                     "version": {"type": "string"}}, ["title", "version"]),
        "server": obj({"url": {"type": "string"}, "description": {"type": "string"},
                       "variables": {"type": "object"}}, ["url"]),
        "tag": obj({"name": {"type": "string"}, "description": {"type": "string"},
                    "externalDocs": {"type": "object"}}, ["name"]),
        "security-requirement": {"type": "object",
                                 "additionalProperties": {"type": "array",
                                                          "items": {"type": "string"}}},
        "schema": {"type": ["object", "boolean"]},
        "example": {"type": "object"},
        "media-type": obj({"schema": ref("schema"), "example": True,
                           "examples": {"type": "object"},
                           "encoding": {"type": "object"}}),
        "content": {"type": "object", "additionalProperties": ref("media-type"),
                    "propertyNames": {"format": "media-range"}},
        "parameter": {
            **obj({"name": {"type": "string"},
                   "in": {"enum": ["query", "header", "path", "cookie"]},
                   "description": {"type": "string"}, "required": {"type": "boolean"},
                   "deprecated": {"type": "boolean"}, "allowEmptyValue": {"type": "boolean"},
                   "style": {"type": "string"}, "explode": {"type": "boolean"},
                   "allowReserved": {"type": "boolean"}, "schema": ref("schema"),
                   "content": {**ref("content"), "minProperties": 1, "maxProperties": 1},
                   "example": True, "examples": {"type": "object"}}, ["name", "in"]),
            "oneOf": [{"required": ["schema"]}, {"required": ["content"]}],
            "if": {"properties": {"in": {"const": "path"}}, "required": ["in"]},
            "then": {"properties": {"required": {"const": True}}, "required": ["required"]},
        },
        "request-body": obj({"description": {"type": "string"}, "content": ref("content"),
                             "required": {"type": "boolean"}}, ["content"]),
        "header": obj({"description": {"type": "string"}, "required": {"type": "boolean"},
                       "schema": ref("schema"), "content": ref("content")}),
        "response": obj({"description": {"type": "string"},
                         "headers": {"type": "object", "additionalProperties": or_ref("header")},
                         "content": ref("content"), "links": {"type": "object"}},
                        ["description"]),
        "responses": {
            "type": "object",
            "properties": {"default": or_ref("response")},
            "patternProperties": {"^[1-5](?:[0-9]{2}|XX)$": or_ref("response"), "^x-": {}},
            "additionalProperties": False,
            "minProperties": 1,
        },
        "operation": obj({
            "tags": {"type": "array", "items": {"type": "string"}},
            "summary": {"type": "string"}, "description": {"type": "string"},
            "externalDocs": {"type": "object"}, "operationId": {"type": "string"},
            "parameters": {"type": "array", "items": or_ref("parameter")},
            "requestBody": or_ref("request-body"), "responses": ref("responses"),
            "callbacks": {"type": "object"}, "deprecated": {"type": "boolean"},
            "security": {"type": "array", "items": ref("security-requirement")},
            "servers": {"type": "array", "items": ref("server")}}),
        "path-item": obj({
            "$ref": {"type": "string"}, "summary": {"type": "string"},
            "description": {"type": "string"},
            "servers": {"type": "array", "items": ref("server")},
            "parameters": {"type": "array", "items": or_ref("parameter")},
            **{m: ref("operation") for m in METHODS}}),
        "security-scheme": {
            **obj({"type": {"enum": ["apiKey", "http", "mutualTLS", "oauth2",
                                     "openIdConnect"]},
                   "description": {"type": "string"}, "name": {"type": "string"},
                   "in": {"enum": ["query", "header", "cookie"]},
                   "scheme": {"type": "string"}, "bearerFormat": {"type": "string"},
                   "flows": {"type": "object"}, "openIdConnectUrl": {"type": "string"}},
                  ["type"]),
            "if": {"properties": {"type": {"const": "http"}}},
            "then": {"required": ["scheme"]},
        },
        "components": obj({
            "schemas": {"type": "object", "additionalProperties": ref("schema")},
            "responses": {"type": "object", "additionalProperties": or_ref("response")},
            "parameters": {"type": "object", "additionalProperties": or_ref("parameter")},
            "requestBodies": {"type": "object",
                              "additionalProperties": or_ref("request-body")},
            "headers": {"type": "object", "additionalProperties": or_ref("header")},
            "securitySchemes": {"type": "object",
                                "additionalProperties": or_ref("security-scheme")},
            "examples": {"type": "object"}, "links": {"type": "object"},
            "callbacks": {"type": "object"}, "pathItems": {"type": "object"}},
            patterns={}),
    },
    **obj({
        "openapi": {"type": "string", "pattern": r"^3\.1\.\d+(-.+)?$"},
        "info": ref("info"),
        "jsonSchemaDialect": {"type": "string"},
        "servers": {"type": "array", "items": ref("server")},
        "paths": {"type": "object",
                  "patternProperties": {"^/": ref("path-item"), "^x-": {}},
                  "additionalProperties": False},
        "webhooks": {"type": "object", "additionalProperties": ref("path-item")},
        "components": ref("components"),
        "security": {"type": "array", "items": ref("security-requirement")},
        "tags": {"type": "array", "items": ref("tag")},
        "externalDocs": {"type": "object"},
    }, ["openapi", "info"]),
    "anyOf": [{"required": ["paths"]}, {"required": ["components"]},
              {"required": ["webhooks"]}],
}

COMPONENT_KEY = re.compile(r"^[a-zA-Z0-9._-]+$")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def operations(doc, folders=True):
    for path, item in doc.get("paths", {}).items():
        if not folders and item.get("x-static-folder"):
            continue  # a folder the server serves, not a route
        for method in METHODS:
            if method in item:
                yield path, method, item[method]


def walk(v, at="#"):
    yield at, v
    if isinstance(v, dict):
        for k, x in v.items():
            yield from walk(x, at + "/" + k.replace("~", "~0").replace("/", "~1"))
    elif isinstance(v, list):
        for i, x in enumerate(v):
            yield from walk(x, f"{at}/{i}")


def resolve(doc, pointer):
    v = doc
    for part in pointer.lstrip("#/").split("/"):
        part = part.replace("~1", "/").replace("~0", "~")
        if isinstance(v, list):
            v = v[int(part)]
        else:
            v = v[part]
    return v


def first_fault(check, value):
    """"at /where: what" of the value's best-matching fault, None when valid."""
    err = best_match(check.iter_errors(value))
    if err is None:
        return None
    return f"at /{'/'.join(map(str, err.absolute_path))}: {err.message[:300]}"


def check_document(doc):
    errors = []
    v = Draft202012Validator(META)
    for e in sorted(v.iter_errors(doc), key=lambda e: list(e.absolute_path)):
        errors.append("structure at /%s: %s" % ("/".join(map(str, e.absolute_path)),
                                                e.message[:300]))
    for at, x in walk(doc):
        if isinstance(x, dict) and isinstance(x.get("$ref"), str):
            try:
                resolve(doc, x["$ref"])
            except (KeyError, IndexError, ValueError):
                errors.append(f"{at}: $ref {x['$ref']} does not resolve")
    for name, schema in doc.get("components", {}).get("schemas", {}).items():
        if not COMPONENT_KEY.match(name):
            errors.append(f"component name {name!r} is not allowed")
        try:
            Draft202012Validator.check_schema(schema)
        except Exception as e:  # noqa: BLE001 - any schema error is reported
            errors.append(f"components/schemas/{name}: {str(e).splitlines()[0]}")
    seen = {}
    for path, method, op in operations(doc):
        where = f"{method.upper()} {path}"
        oid = op.get("operationId")
        if oid in seen:
            errors.append(f"{where}: operationId {oid} also used by {seen[oid]}")
        seen[oid] = where
        declared = {p["name"] for p in op.get("parameters", []) if p.get("in") == "path"}
        templated = set(re.findall(r"\{([^}]+)\}", path))
        if declared != templated:
            errors.append(f"{where}: path parameters {sorted(declared)} != {sorted(templated)}")
        schemes = doc.get("components", {}).get("securitySchemes", {})
        for req in op.get("security", []):
            for name in req:
                if name not in schemes:
                    errors.append(f"{where}: unknown security scheme {name}")
        for status, resp in op.get("responses", {}).items():
            if isinstance(resp, dict) and "$ref" in resp:
                resp = resolve(doc, resp["$ref"])
            for kind, content in resp.get("content", {}).items():
                if "example" not in content:
                    continue
                fault = first_fault(validator(doc, content["schema"]), content["example"])
                if fault is not None:
                    errors.append(f"{where} {status} {kind}: the example {fault}")
        for at, x in walk(op):
            if at.endswith("/schema") and isinstance(x, dict):
                try:
                    Draft202012Validator.check_schema(x)
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{where} {at}: {str(e).splitlines()[0]}")
    return errors


def template(path):
    """/api/v1/soals/:id as /api/v1/soals/{id}."""
    return re.sub(r"/:([^/]+)", r"/{\1}", path)


def check_routes(doc, lines):
    registered = set()
    for line in lines:
        line = line.strip()
        if line:
            method, path = line.split(" ", 1)
            registered.add((method.lower(), template(path)))
    documented = {(m, p) for p, m, _ in operations(doc, folders=False)}
    errors = [f"registered but not in the document: {m.upper()} {p}"
              for m, p in sorted(registered - documented)]
    errors += [f"in the document but not registered: {m.upper()} {p}"
               for m, p in sorted(documented - registered)]
    return errors, len(registered)


class Matcher:
    """The document's operation for a concrete path, literal segments before
    parameters, as the server's router picks."""

    def __init__(self, doc):
        self.routes = []
        for path, method, op in operations(doc):
            self.routes.append((method, path, path.strip("/").split("/"), op))

    def find(self, method, path):
        segs = path.strip("/").split("/")
        best = None
        for m, p, tsegs, op in self.routes:
            if m != method or len(tsegs) != len(segs):
                continue
            score = []
            for t, s in zip(tsegs, segs):
                if t.startswith("{"):
                    score.append(0)
                elif t.lower() == s.lower():
                    score.append(1)
                else:
                    break
            else:
                if best is None or score > best[0]:
                    best = (score, p, op)
        return (best[1], best[2]) if best else (None, None)


def media(content_type):
    return (content_type or "").split(";")[0].strip().lower()


def order_faults(doc, schema, value, at=""):
    """Where an object's keys stand in another order than the record's
    properties: replies write a record's fields in declared order."""
    if not isinstance(schema, dict):
        return []
    if "$ref" in schema:
        return order_faults(doc, resolve(doc, schema["$ref"]), value, at)
    if "allOf" in schema:
        merged = {}
        for part in schema["allOf"]:
            while isinstance(part, dict) and "$ref" in part:
                part = resolve(doc, part["$ref"])
            for k, v in part.get("properties", {}).items():
                merged.setdefault("properties", {})[k] = v
            if "required" in part:
                merged["required"] = part["required"]
        return order_faults(doc, merged, value, at)
    for key in ("anyOf", "oneOf"):
        if key in schema:
            # Nullable records and the alternatives of an error: the branch
            # that names the value's own keys.
            faults = None
            for branch in schema[key]:
                f = order_faults(doc, branch, value, at)
                if faults is None or len(f) < len(faults):
                    faults = f
            return faults or []
    out = []
    if isinstance(value, dict):
        props = schema.get("properties")
        if props and schema.get("required"):
            want = [k for k in props if k in value]
            have = [k for k in value if k in props]
            if want != have:
                out.append(f"at /{at}: keys in the order {have}, the record's order is {want}")
        for k, v in value.items():
            sub = (props or {}).get(k, schema.get("additionalProperties"))
            out += order_faults(doc, sub, v, f"{at}/{k}" if at else k)
    elif isinstance(value, list) and "items" in schema:
        for i, v in enumerate(value[:50]):
            out += order_faults(doc, schema["items"], v, f"{at}/{i}" if at else str(i))
    return out


def kept_replies(directory):
    """The replies the HTTP tests kept under directory, in file order."""
    for name in sorted(glob.glob(directory + "/*.jsonl")):
        with open(name, encoding="utf-8") as f:
            for line in f:
                try:
                    yield json.loads(line)
                except ValueError:
                    continue  # a line cut short by a test that was killed


def check_replies(doc, directory):
    matcher = Matcher(doc)
    errors, checked = [], 0
    validators = {}
    for r in kept_replies(directory):
        path = r["path"]
        if not (path.startswith("/api/") or path.startswith("/ws/")):
            continue  # the front ends and the storage folder
        checked += 1
        method = r["method"].lower()
        if method == "options" and r["status"] == 204:
            continue  # the CORS preflight, answered for any path
        where = f"{r['method']} {path} -> {r['status']}"
        tpath, op = matcher.find(method, path)
        if op is None:
            if r["status"] not in (404, 405, 426):
                errors.append(f"{where}: no such route in the document")
            continue
        if r["status"] in (404, 405, 408, 413, 426, 429, 503) and \
                str(r["status"]) not in op["responses"]:
            continue  # the web layer's own answers, the same for every route
        resp = op["responses"].get(str(r["status"]))
        if resp is None:
            errors.append(f"{where}: status not documented for {method.upper()} {tpath}")
            continue
        if "$ref" in resp:
            resp = resolve(doc, resp["$ref"])
        kind = media(r.get("content_type"))
        content = resp.get("content", {})
        if kind not in content:
            if r["status"] != 101:
                errors.append(f"{where}: content type {kind!r} not documented "
                              f"(documented: {sorted(content)})")
            continue
        if kind != "application/json" or "body" not in r:
            continue
        key = (tpath, method, str(r["status"]))
        if key not in validators:
            schema = dict(content[kind]["schema"])
            schema["components"] = doc["components"]
            schema["$defs"] = {}
            validators[key] = Draft202012Validator(schema)
        try:
            body = json.loads(r["body"])
        except ValueError:
            errors.append(f"{where}: the body is not JSON")
            continue
        fault = first_fault(validators[key], body)
        if fault is not None:
            errors.append(f"{where}: {fault}")
            continue
        faults = order_faults(doc, content[kind]["schema"], body)
        if faults:
            errors.append(f"{where}: {faults[0]}")
    return errors, checked


def validator(doc, schema):
    schema = dict(schema)
    schema["components"] = doc["components"]
    return Draft202012Validator(schema)


def check_papers(doc, record):
    errors, checked = [], 0
    comps = doc["components"]["schemas"]
    variants = {int(name[len("DeltaAnswer"):]): validator(doc, {"$ref": "#/components/schemas/" + name})
                for name in comps if re.fullmatch(r"DeltaAnswer\d+", name)}
    if sorted(variants) != list(range(1, 17)):
        errors.append(f"the document's paper variants are {sorted(variants)}, not 1 to 16")
    for i, paper in enumerate(record["papers"]):
        seen = set()
        for slot in paper["data"]["answers"]:
            checked += 1
            own = slot["question"]["tipe_soal"]
            seen.add(own)
            where = f"paper {i}, type {own}"
            if own not in variants:
                errors.append(f"{where}: no variant")
                continue
            fault = first_fault(variants[own], slot)
            if fault is not None:
                errors.append(f"{where}: its own variant refuses it {fault}")
            for other, v in variants.items():
                if other != own and v.is_valid(slot):
                    errors.append(f"{where}: the variant of type {other} takes it too")
        if seen != set(variants):
            errors.append(f"paper {i} shows types {sorted(seen)}, not every type")
    forms = {}
    for name, s in comps.items():
        m = re.fullmatch(r"SubmitJawab(\d+)", name)
        if m:
            forms[int(m.group(1))] = s
    for sent in record["submitted"]:
        checked += 1
        form = forms.get(sent["tipe_soal"])
        where = f"the answer of type {sent['tipe_soal']}"
        if form is None:
            errors.append(f"{where}: no form in the document")
            continue
        if form.get("contentMediaType") != "application/json":
            continue
        try:
            value = json.loads(sent["jawab"])
        except ValueError:
            errors.append(f"{where}: not JSON, though its form is")
            continue
        err = best_match(validator(doc, form["contentSchema"]).iter_errors(value))
        if err is not None:
            errors.append(f"{where}: {err.message[:300]}")
    return errors, checked


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    doc = load(argv[2])
    if argv[1] == "document":
        errors = check_document(doc)
        summary = f"{sum(1 for _ in operations(doc))} operations"
    elif argv[1] == "routes":
        with open(argv[3], encoding="utf-8") as f:
            errors, n = check_routes(doc, f.readlines())
        summary = f"{n} registered routes"
    elif argv[1] == "replies":
        errors, n = check_replies(doc, argv[3])
        summary = f"{n} replies"
    elif argv[1] == "papers":
        errors, n = check_papers(doc, load(argv[3]))
        summary = f"{n} slots and answers"
    else:
        print(__doc__, file=sys.stderr)
        return 2
    # One line per distinct fault: many tests meet the same one.
    unique = list(dict.fromkeys(errors))
    for e in unique[:200]:
        print(e)
    if argv[1] == "replies":
        # The plain closing form, so a run's summary counts the replies too.
        print(f"replies: {n - len(errors)} passed, {len(errors)} failed")
    else:
        print(f"check_openapi {argv[1]}: {summary}, {len(unique)} faults")
    return 1 if unique else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
