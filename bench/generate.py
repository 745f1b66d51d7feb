#!/usr/bin/env python3
"""Generate a realistic knowledge store and project tree for benchmarking.

Writes into OUT_DIR:

  knowledge.jsonl        the raw store, about --mb megabytes (10^6 bytes)
  archive.jsonl          the older part of the store (--archive-share of it)
  project/               a small project tree holding every file that the
                         entries name as existing file anchors
  symbols.jsonl          a second store: --symbols entries without file
                         anchors, each naming one distinct identifier, so the
                         tool launches one identifier search per entry
  symbols.txt            those identifiers, one per line, in entry order
  symproject/            a tiny tree in which half of those identifiers occur
  manifest.json          what was generated and the counters a correct run
                         reports for knowledge.jsonl + archive.jsonl

--mode symbols writes something else into OUT_DIR: a store whose entries
name --symbols distinct identifiers and no file (so the tool searches every
one of them), and a project tree of --tree-files source files in which
about half of them occur, with the pitfalls of a real tree (identifiers that
overlap, so that a match of one can hide another; vendored, hidden, ignored
and binary files; a .git folder); see symbol_mode() below:

  knowledge.jsonl        the store
  project/               the tree
  manifest.json          what was generated

--shape picks the kind of store (--list-shapes prints them):

  long          entries of 100 to 600 bytes of prose naming one to three
                files, 3 % noise, 1 % invalid lines, 3 % duplicates, 2 %
                stale, 1 % flagged for review (the default)
  short         one-sentence contents, lines of about 250 bytes
  review-heavy  a third of the entries stale or flagged for review, so the
                audit trail is large and carries their anchors
  anchor-dense  three to ten file paths and three to eight identifiers
                (backticked or called) in every entry
  dirty         10 % invalid lines of many kinds, 10 % noise, 1 % lines
                that are skipped silently, 2 % lines ending in CR LF
  wide          20 pass-through members per entry, with nested objects and
                arrays, members in shuffled order

Every entry that is not noise, invalid or deliberately stale names at least
one existing file anchor, so a run over the main store never searches an
identifier. Output is a pure function of the arguments (seeded random).

The counters in the manifest do not come from bookkeeping alone: a model of
the tool's rules, enough for the texts generated here (line decoding,
normalization, the noise test, file anchors, deduplication), reads every
written line back and derives them, and the generator stops if a line does
not come out the way it was meant to (a noise line that is not noise, a
stale entry with an existing file). Accidental duplicates, which short
contents produce, are counted that way too. Standard library only.
"""

import argparse
import json
import os
import posixpath
import random
import re
import sys

# --------------------------------------------------------------------------
# Project tree vocabulary. Paths are lower case: the tool lower-cases content
# before it extracts anchors, so the tree must hold the lower-case names.

TOP_DIRS = ["src", "lib", "pkg", "internal", "cmd", "app", "tests", "scripts",
            "docs", "web", "services", "tools", "deploy", "config"]
SUB_DIRS = ["api", "core", "db", "auth", "cache", "ui", "cli", "util", "models",
            "jobs", "metrics", "storage", "net", "search", "billing", "events",
            "workers", "migrations", "fixtures", "components", "hooks",
            "middleware", "parsers", "render", "sync", "queue", "admin", "i18n"]
DEEP_DIRS = ["v1", "v2", "internal", "legacy", "handlers", "adapters", "common",
             "testdata", "helpers", "schemas"]
STEMS = ["handlers", "routes", "service", "client", "server", "store", "schema",
         "config", "main", "index", "utils", "types", "errors", "session",
         "tokens", "retry", "pool", "loader", "writer", "reader", "encoder",
         "decoder", "scheduler", "worker", "cache_layer", "rate_limit", "auth",
         "settings", "models", "views", "forms", "queries", "migrate",
         "backfill", "export", "import", "sanitize", "validate", "webhook",
         "payments", "invoice", "ledger", "search_index", "tokenizer",
         "feature-flags", "health", "metrics", "tracing", "logger", "cli",
         "app", "bootstrap", "release", "deploy", "fixtures", "conftest",
         "test_api", "test_store", "test_retry", "snapshot", "diff", "merge"]
EXTS = ["py", "ts", "tsx", "go", "rs", "cpp", "h", "hpp", "js", "md", "yaml",
        "yml", "json", "toml", "sql", "sh", "proto", "css", "rb", "java"]

# --------------------------------------------------------------------------
# Prose vocabulary.

COMPONENTS = ["the api gateway", "the billing worker", "the session cache",
              "the search indexer", "the auth middleware", "the job scheduler",
              "the export pipeline", "the webhook dispatcher", "the CLI",
              "the migration runner", "the rate limiter", "the config loader",
              "the metrics exporter", "the event bus", "the retry queue",
              "the admin UI", "the sync daemon", "the render service",
              "the token refresher", "the ledger service", "the DB pool",
              "the i18n loader", "the feature-flag client", "the parser"]
VERBS = ["reads", "writes", "caches", "validates", "retries", "serializes",
         "parses", "batches", "streams", "rejects", "logs", "normalizes",
         "deduplicates", "throttles", "encrypts", "flushes", "re-indexes"]
OBJECTS = ["incoming requests", "user sessions", "invoice rows",
           "search documents", "refresh tokens", "webhook payloads",
           "config overrides", "migration batches", "metric samples",
           "export chunks", "queue messages", "feature flags",
           "translation bundles", "audit events", "rate-limit buckets"]
REASONS = ["because the upstream times out under load",
           "since the old path leaked connections",
           "to keep p99 latency under 200 ms",
           "after the incident in the March release",
           "so that retries stay idempotent",
           "because the vendor SDK is not thread-safe",
           "to avoid a full table scan on every request",
           "since clock skew between hosts broke the TTL check",
           "so the nightly job finishes before 06:00 UTC",
           "because JSON numbers above 2^53 lost precision"]
IDENTS = ["parse_config", "load_index", "flush_batch", "retry_with_backoff",
          "get_session", "RateLimiter", "TokenBucket", "apply_migrations",
          "render_template", "encode_payload", "decode_frame", "open_pool",
          "build_query", "validate_schema", "emit_event", "handle_webhook",
          "SyncWorker", "ExportJob", "compute_checksum", "normalize_email",
          "split_batches", "merge_snapshots", "resolve_locale", "FeatureFlags",
          "with_timeout", "read_chunk", "write_ledger", "scan_rows"]
QUOTED = ["connection reset by peer", "deadline exceeded",
          "too many open files", "duplicate key value violates unique constraint",
          "unexpected end of JSON input", "permission denied",
          "context canceled", "no such host"]
NON_ASCII = ["café", "naïve", "résumé", "déjà vu", "Zürich", "日本",
             "naïve façade", "crème brûlée", "Ångström", "Straße", "Łódź"]
TAGS = ["backend", "frontend", "infra", "perf", "bug", "security", "db",
        "api", "ops", "testing", "release", "docs", "tech-debt", "oncall"]
TYPES = ["note", "fact", "decision", "howto"]
ASCII_UPPER = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")

NOISE = [
    "git status", "Git log --oneline -5", "git diff HEAD~1 -- {path}",
    "bd ready", "bd show {n}", "bash scripts/deploy.sh --dry-run",
    "cat {path}", "echo $PATH", "echo done", "## Notes", "## TODO\n- check {path}",
    "##\tHeading", "```bash\nls -la\n```", "```\n{path}\n```", "<note>",
    "<summary>", "<Context>", "< x >", "For each entry we keep the newest one.",
    "if the cache is cold, warm it first", "for f in *.py; do echo $f; done",
    "If {path} changes, rebuild the index.",
]


def sentence_for(rng, path, extra_path=None):
    """One sentence of prose that names `path` as a file anchor.

    The sentence never starts with a word that the noise test rejects and
    holds no whitespace-preceded shell operator, so normalization keeps the
    anchor intact.
    """
    comp = rng.choice(COMPONENTS)
    verb = rng.choice(VERBS)
    obj = rng.choice(OBJECTS)
    why = rng.choice(REASONS)
    ident = rng.choice(IDENTS)
    n = rng.randrange(2, 5000)
    shown = path
    r = rng.random()
    if r < 0.04:
        # Mixed case in the text; the tool lower-cases it back.
        shown = "/".join(p[:1].upper() + p[1:] for p in path.split("/"))
    elif r < 0.08:
        shown = "./" + path
    form = rng.randrange(6)
    if form == 0:
        ref = shown
    elif form == 1:
        ref = "`" + shown + "`"
    elif form == 2:
        ref = "(see " + shown + ")"
    elif form == 3:
        ref = shown + ":" + str(rng.randrange(1, 900))
    elif form == 4:
        ref = "(" + shown + ")"
    else:
        ref = shown + ","
    templates = [
        "{Comp} {verb} {obj} in {ref} {why}.",
        "The handler in {ref} calls `{ident}` before it {verb} {obj}.",
        "We moved {obj} handling to {ref} {why}; the old code path is gone.",
        "Use `{ident}()` from {ref} instead of calling the client directly.",
        "Decision: {comp} {verb} {obj} through {ref}, see ticket #{n}.",
        "Note: {ref} keeps {n} {obj} in memory at most; {ident}() enforces it.",
        "To reproduce, start {comp} with the defaults from {ref} and send {n} requests.",
        "Remember that {ref} is generated; edit the template and rerun `{ident}`.",
        "When {comp} fails with \"{quoted}\", check the timeout in {ref}.",
        "Tests for {obj} live in {ref}; they mock `{ident}` {why}.",
        "Since v2.{n}, {ref} {verb} {obj} lazily.",
        "Keep {ref} in sync with the schema; {ident}({n}) assumes it.",
    ]
    t = rng.choice(templates)
    s = t.format(Comp=comp[:1].upper() + comp[1:], comp=comp, verb=verb, obj=obj,
                 why=why, ident=ident, ref=ref, n=n, quoted=rng.choice(QUOTED))
    if extra_path is not None:
        s += " It also touches " + extra_path + "."
    return s


def filler(rng):
    """A sentence without file anchors (identifiers are fine: entries with a
    file anchor never search identifiers)."""
    comp = rng.choice(COMPONENTS)
    templates = [
        "Ownership moved to the platform team in Q{q}.",
        "The fix shipped in build {n} and was verified on staging.",
        "Benchmarks showed a {q}x speed-up on the {n}-row fixture.",
        "{Comp} must stay backwards compatible with v{q} clients.",
        "Do not call `{ident}` from a request thread; it blocks.",
        "Measured {n} ms at p95 with {q} workers.",
        "Prefer {ident}() over the raw SQL, it handles retries.",
        "Ask in #oncall before changing the defaults.",
        "THIS IS LOAD-BEARING: DO NOT REMOVE WITHOUT A MIGRATION.",
        "The {word} naming is historical — it predates the rewrite.",
        "Logs for this are tagged \"{quoted}\" in the dashboard.",
        "Related discussion: the {word} thread from last sprint.",
    ]
    t = rng.choice(templates)
    return t.format(q=rng.randrange(1, 9), n=rng.randrange(100, 99999),
                    Comp=comp[:1].upper() + comp[1:], ident=rng.choice(IDENTS),
                    word=rng.choice(NON_ASCII), quoted=rng.choice(QUOTED))


def make_content(rng, target, anchors, extra_path=None):
    """Prose of about `target` bytes that names every path in `anchors`."""
    parts = [sentence_for(rng, anchors[0], extra_path)]
    for p in anchors[1:]:
        parts.append(sentence_for(rng, p))
    size = sum(len(p.encode()) + 1 for p in parts)
    while size < target:
        s = filler(rng) if rng.random() < 0.6 else sentence_for(rng, rng.choice(anchors))
        if size + len(s.encode()) > 600 and size >= 100:
            break
        parts.append(s)
        size += len(s.encode()) + 1
    r = rng.random()
    if r < 0.10:
        sep = "\n"
    elif r < 0.13:
        sep = "\t"
    elif r < 0.15:
        sep = "  "
    else:
        sep = " "
    text = sep.join(parts)
    if rng.random() < 0.05:
        text = text.upper() if rng.random() < 0.3 else text[:1].upper() + text[1:]
    if rng.random() < 0.02:
        # A shell tail on the last line; normalization cuts it off, leaving
        # the anchors (which come first) in place.
        text += " Then run `make check` && restart the worker"
    return text


def build_tree(rng, root, count):
    """Create `count` distinct small files under root; return their paths."""
    paths = set()
    while len(paths) < count:
        d = [rng.choice(TOP_DIRS), rng.choice(SUB_DIRS)]
        if rng.random() < 0.4:
            d.append(rng.choice(DEEP_DIRS))
        stem = rng.choice(STEMS)
        if rng.random() < 0.3:
            stem += "_" + str(rng.randrange(2, 40))
        ext = rng.choice(EXTS)
        if rng.random() < 0.02:
            name = ".env." + rng.choice(["local", "test", "prod"])
        else:
            name = stem + "." + ext
        paths.add("/".join(d) + "/" + name)
    paths = sorted(paths)
    for p in paths:
        full = os.path.join(root, p)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("// %s\n// generated fixture for the benchmark\n" % p)
    return paths


def missing_path(rng, i):
    return "%s/%s/removed_%d.%s" % (rng.choice(TOP_DIRS), rng.choice(SUB_DIRS),
                                    i, rng.choice(EXTS))


def encode(obj, rng):
    # A share of lines escape every non-ASCII character as \uXXXX.
    return json.dumps(obj, ensure_ascii=rng.random() < 0.05, separators=(",", ":"))


# --------------------------------------------------------------------------
# Shapes. `Shape` is the long store; each other shape overrides the parts it
# changes. A hook that the long store does not need draws no random number,
# so the long store stays the same for a given seed and size.

class Shape:
    name = "long"
    about = "long prose entries, 1 % invalid, 3 % noise, 3 % duplicates, small audit trail"
    # Upper bounds of r = rng.random() for: empty line, invalid line, noise,
    # silently skipped line, duplicate; the rest are plain entries.
    cut_empty = 0.004
    cut_invalid = 0.014
    cut_noise = 0.044
    cut_skip = 0.044
    cut_dup = 0.074
    max_tags = 3
    meta_share = 0.05
    crlf = 0.0

    def invalid_line(self, rng, i, ts, files):
        # Truncated JSON: a line cut short by a crash mid-write.
        full = encode(self.decorate(rng, {
            "key": "k%07d" % i, "type": rng.choice(TYPES), "ts": ts,
            "content": make_content(rng, rng.randint(60, 400), [rng.choice(files)])}), rng)
        return full[:rng.randrange(1, len(full) - 1)]

    def noise_text(self, rng, files):
        return rng.choice(NOISE).format(path=rng.choice(files), n=rng.randrange(1, 999))

    def skip_line(self, rng, i, ts, files):
        raise AssertionError("no silently skipped lines in this shape")

    def plain_content(self, rng, rr, files, i):
        """(category, content) of a plain entry; rr decides the category."""
        target = min(600, max(100, int(rng.triangular(100, 600, 260))))
        if rr < 0.02:
            return "stale_candidate", make_content(rng, target, [missing_path(rng, i)])
        if rr < 0.03:
            return "needs_review", make_content(rng, target, [rng.choice(files)],
                                                extra_path=missing_path(rng, i))
        k = 1 if rng.random() < 0.75 else rng.randrange(2, 4)
        return "active", make_content(rng, target, rng.sample(files, k))

    def decorate(self, rng, obj):
        """Extra members of an entry object; none here."""
        return obj


class ShortShape(Shape):
    name = "short"
    about = "one-sentence contents, lines of about 250 bytes"
    meta_share = 0.75

    def invalid_line(self, rng, i, ts, files):
        full = encode({"key": "k%07d" % i, "type": rng.choice(TYPES), "ts": ts,
                       "content": short_content(rng, rng.choice(files))}, rng)
        return full[:rng.randrange(1, len(full) - 1)]

    def plain_content(self, rng, rr, files, i):
        if rr < 0.02:
            return "stale_candidate", short_content(rng, missing_path(rng, i))
        if rr < 0.03:
            return "needs_review", short_content(rng, rng.choice(files),
                                                 extra_path=missing_path(rng, i))
        return "active", short_content(rng, rng.choice(files))


class ReviewHeavyShape(Shape):
    name = "review-heavy"
    about = "15 % stale and 18 % flagged for review: a large audit trail"

    def plain_content(self, rng, rr, files, i):
        target = min(600, max(100, int(rng.triangular(100, 600, 260))))
        if rr < 0.15:
            gone = [missing_path(rng, 10 * i + j) for j in range(rng.randint(1, 3))]
            return "stale_candidate", make_content(rng, target, gone)
        if rr < 0.33:
            anchors = rng.sample(files, rng.randint(1, 2))
            anchors += [missing_path(rng, 10 * i + j) for j in range(rng.randint(1, 2))]
            rng.shuffle(anchors)
            return "needs_review", make_content(rng, target, anchors)
        k = 1 if rng.random() < 0.75 else rng.randrange(2, 4)
        return "active", make_content(rng, target, rng.sample(files, k))


class AnchorDenseShape(Shape):
    name = "anchor-dense"
    about = "3 to 10 file paths and 3 to 8 identifiers in every entry"

    def invalid_line(self, rng, i, ts, files):
        full = encode({"key": "k%07d" % i, "type": rng.choice(TYPES), "ts": ts,
                       "content": dense_content(rng, rng.sample(files, 4))}, rng)
        return full[:rng.randrange(1, len(full) - 1)]

    def plain_content(self, rng, rr, files, i):
        n = rng.randint(3, 10)
        if rr < 0.02:
            gone = [missing_path(rng, 10 * i + j) for j in range(rng.randint(3, 6))]
            return "stale_candidate", dense_content(rng, gone)
        anchors = rng.sample(files, n)
        if rr < 0.03:
            # One missing file among the first eight, the ones the tool checks.
            anchors[rng.randrange(min(n, 8))] = missing_path(rng, 10 * i)
            return "needs_review", dense_content(rng, anchors)
        return "active", dense_content(rng, anchors)


class DirtyShape(Shape):
    name = "dirty"
    about = "10 % invalid lines of many kinds, 10 % noise, 1 % skipped lines, 2 % CR LF"
    cut_invalid = 0.104
    cut_noise = 0.204
    cut_skip = 0.214
    cut_dup = 0.244
    crlf = 0.02

    def invalid_line(self, rng, i, ts, files):
        obj = {"key": "k%07d" % i, "type": rng.choice(TYPES), "ts": ts,
               "content": make_content(rng, rng.randint(60, 300), [rng.choice(files)])}
        full = encode(obj, rng)
        kind = rng.randrange(12)
        if kind == 0:       # cut short
            return full[:rng.randrange(1, len(full) - 1)]
        if kind == 1:       # something after the object
            return full + rng.choice([" x", ",", "}", " {}", '{"key":"x"}', " null"])
        if kind == 2:       # not an object
            return rng.choice(['["a","b"]', "[]", '"just a string"', "42", "true",
                               "false", json.dumps([obj])])
        if kind == 3:       # trailing comma
            return full[:-1] + ",}"
        if kind == 4:       # single quotes
            return "{'key': 'k%07d', 'content': 'see the notes'}" % i
        if kind == 5:       # an escape JSON does not have
            return full.replace('"content":"', '"content":"\\' + rng.choice("xqa'0 "), 1)
        if kind == 6:       # a raw control character inside a string
            return full.replace('"content":"', '"content":"' + rng.choice("\t\x01\x1f\b"), 1)
        if kind == 7:       # numbers and literals JSON does not have
            bad = rng.choice(["NaN", "Infinity", "0%d" % ts, "+%d" % ts, "1e400",
                              "%d." % ts, "True", "nul"])
            return full.replace('"ts":%d' % ts, '"ts":' + bad, 1)
        if kind == 8:       # a byte order mark in front
            return "\ufeff" + full
        if kind == 9:       # white space only
            return rng.choice([" ", "   ", "\t", " \t "])
        if kind == 10:      # a missing colon or quote
            return full.replace('"key":', '"key" ', 1) if rng.random() < 0.5 else full[:-2] + "}"
        # two lines run together
        return full + full

    def noise_text(self, rng, files):
        text = rng.choice(NOISE + DIRTY_NOISE).format(path=rng.choice(files),
                                                      n=rng.randrange(1, 999))
        r = rng.random()
        if r < 0.1:
            text = "  " + text
        elif r < 0.2:
            text = text.upper()
        return text

    def skip_line(self, rng, i, ts, files):
        """A line the tool passes over without a counter: null, no members,
        no key, an empty key, no content, content that normalizes to nothing."""
        k = rng.randrange(8)
        key = "k%07d" % i
        content = make_content(rng, 120, [rng.choice(files)])
        if k == 0:
            return "null"
        if k == 1:
            return "{}"
        if k == 2:
            return encode({"type": "note", "ts": ts, "content": content}, rng)
        if k == 3:
            return encode({"key": "", "type": "note", "ts": ts, "content": content}, rng)
        if k == 4:
            return encode({"key": key, "type": "note", "ts": ts}, rng)
        if k == 5:
            return encode({"key": key, "type": "note", "ts": ts, "content": None}, rng)
        if k == 6:
            return encode({"key": key, "type": "note", "ts": ts, "content": " \t\n "}, rng)
        return encode({"key": key, "type": "note", "ts": ts,
                       "content": " && rm -rf build/cache"}, rng)


class WideShape(Shape):
    name = "wide"
    about = "20 pass-through members per entry, nested objects and arrays, shuffled order"
    members = 20

    def plain_content(self, rng, rr, files, i):
        target = min(400, max(100, int(rng.triangular(100, 400, 180))))
        if rr < 0.02:
            return "stale_candidate", make_content(rng, target, [missing_path(rng, i)])
        if rr < 0.03:
            return "needs_review", make_content(rng, target, [rng.choice(files)],
                                                extra_path=missing_path(rng, i))
        return "active", make_content(rng, target, [rng.choice(files)])

    def decorate(self, rng, obj):
        items = list(obj.items())
        have = set(obj)
        extra = [kv for kv in wide_members(rng) if kv[0] not in have]
        passthrough = sum(1 for k in have if k not in ("key", "type", "ts", "content"))
        items += extra[:self.members - passthrough]
        rng.shuffle(items)
        return dict(items)


SHAPES = {s.name: s for s in (Shape(), ShortShape(), ReviewHeavyShape(),
                              AnchorDenseShape(), DirtyShape(), WideShape())}

DIRTY_NOISE = [
    "bd close {n} && git push", "cat {path} | head -20", "<system-reminder>",
    "ECHO\tdone", "bash -lc 'make test' 2>&1", "for i in 1 2 3; do make; done",
    "git   commit -m \"wip\"", "## Session summary\n- touched {path}", "```\n```",
    "<Result status=ok>", "If unsure, ask first.", "echo {n} > /tmp/out.txt",
    "bd update {n} --status done", "git\tstash pop",
]

DENSE_IDENTS = ["%s_%s" % (a, b)
                for a in ["load", "save", "parse", "emit", "check", "build", "render", "sync"]
                for b in ["index", "config", "batch", "token", "row", "event", "cache", "plan"]]
DENSE_LEADS = ["The code in", "Changes to", "Keep", "Readers of", "Callers in",
               "Ownership of", "Tests around", "Start with"]


def ref_form(rng, path):
    """A path as prose writes it: plain, backticked, in parentheses, with a
    line number, with ./ or in mixed case."""
    shown = path
    r = rng.random()
    if r < 0.04:
        shown = "/".join(p[:1].upper() + p[1:] for p in path.split("/"))
    elif r < 0.08:
        shown = "./" + path
    form = rng.randrange(5)
    if form == 0:
        return shown
    if form == 1:
        return "`" + shown + "`"
    if form == 2:
        return "(see " + shown + ")"
    if form == 3:
        return shown + ":" + str(rng.randrange(1, 900))
    return "(" + shown + ")"


def ident_form(rng, ident):
    form = rng.randrange(4)
    if form == 0:
        return "`" + ident + "`"
    if form == 1:
        return ident + "()"
    if form == 2:
        return "self." + ident + "(%d)" % rng.randrange(10)
    return "`" + ident + "()`"


def dense_content(rng, anchors):
    """Sentences naming every path in `anchors` (two or three per sentence,
    in order) and three to eight identifiers."""
    idents = rng.sample(IDENTS + DENSE_IDENTS, rng.randint(3, 8))
    parts = []
    a = 0
    while a < len(anchors) or idents:
        take = anchors[a:a + rng.randint(2, 3)]
        a += len(take)
        names = idents[:rng.randint(1, 3)]
        idents = idents[len(names):]
        refs = ", ".join(ref_form(rng, p) for p in take)
        calls = " and ".join(ident_form(rng, s) for s in names)
        lead = rng.choice(DENSE_LEADS)
        if take and names:
            parts.append("%s %s: %s %s." % (lead, refs, calls, rng.choice(REASONS)))
        elif take:
            parts.append("%s %s %s." % (lead, refs, rng.choice(REASONS)))
        else:
            parts.append("Related: %s." % calls)
    text = " ".join(parts)
    if rng.random() < 0.05:
        text = text.upper()
    return text


def short_content(rng, path, extra_path=None):
    """One sentence naming `path` (and `extra_path`, in a second clause)."""
    text = sentence_for(rng, path, extra_path)
    if rng.random() < 0.05:
        text = text.upper()
    if rng.random() < 0.02:
        text += " Then run `make` && restart"
    return text


WIDE_NAMES = ["agent_id", "session_id", "model", "priority", "score", "weight",
              "pinned", "archived", "expires", "links", "history", "embedding",
              "counts", "language", "title", "version", "created_at", "updated_at",
              "scope", "checksum", "project", "extra"]


def wide_members(rng):
    """(name, value) pairs of pass-through members: strings, numbers of every
    form, booleans, null, arrays and objects nested up to five deep."""
    t = 1700000000 + rng.randrange(10 ** 7)
    vals = {
        "agent_id": "agent-%04d" % rng.randrange(10000),
        "session_id": "s-%05d" % rng.randrange(99999),
        "model": {"family": rng.choice(["small", "medium", "large"]),
                  "revision": rng.randrange(1, 40), "temperature": round(rng.random(), 2)},
        "priority": rng.randrange(1, 6),
        "score": round(rng.uniform(-10, 10), 6),
        "weight": rng.choice([1e-05, 2.5e-7, 0.125, 1e21, -0.0, 3.0]),
        "pinned": rng.random() < 0.2,
        "archived": False,
        "expires": None,
        "links": [{"rel": rng.choice(["ticket", "pr", "doc"]),
                   "href": "https://tracker.example/T-%d" % rng.randrange(99999)}
                  for _ in range(rng.randint(0, 3))],
        "history": [{"ts": t - 3600 * k, "action": rng.choice(["create", "edit", "review"]),
                     "by": rng.choice(["agent", "user"])} for k in range(rng.randint(1, 4))],
        "embedding": [round(rng.uniform(-1, 1), 5) for _ in range(8)],
        "counts": {"reads": rng.randrange(1000), "hits": rng.randrange(100),
                   "misses": rng.randrange(100)},
        "language": rng.choice(["en", "de", "ja", "fr"]),
        "title": rng.choice(NON_ASCII) + " — " + rng.choice(OBJECTS),
        "version": rng.randrange(1, 9),
        "created_at": "2024-%02d-%02dT%02d:%02d:00Z" % (rng.randint(1, 12), rng.randint(1, 28),
                                                         rng.randrange(24), rng.randrange(60)),
        "updated_at": "2025-%02d-%02dT%02d:%02d:00Z" % (rng.randint(1, 12), rng.randint(1, 28),
                                                         rng.randrange(24), rng.randrange(60)),
        "scope": rng.sample(["repo", "team", "user", "org"], rng.randint(1, 3)),
        "checksum": "%032x" % rng.getrandbits(128),
        "project": {"name": rng.choice(STEMS), "branch": rng.choice(["main", "dev", "release"]),
                    "paths": {"root": ".", "ignore": [".git", "node_modules"]}},
        "extra": {"a": {"b": {"c": {"d": [1, [2, [3, {"e": None}]]]}}}, "empty": {}, "list": []},
    }
    return [(k, vals[k]) for k in WIDE_NAMES]


# --------------------------------------------------------------------------
# A model of the tool's rules, enough for the texts this script writes. It
# reads the written lines back and derives the counters of a correct run.

WS = "\t\n\f\r "                      # what the tool's patterns take as white space
UNICODE_WS = ("\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
              "\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")
_OP = r"(?:2>&1|\|\||&&|\||;)"
_QUOTE_TAIL = re.compile('"[' + WS + ']*' + _OP)
_SPACE_TAIL = re.compile('[' + WS + ']+' + _OP)
_SPACES = re.compile('[' + WS + ']+')
_UNTIDY = re.compile('[\t\n\f\r]|  ')
_OP_CHAR = re.compile('[&|;]')
_NON_ALNUM = re.compile('[^a-z0-9]+')
_NOISE_WORD = re.compile('(?:bd|git|bash|cat|echo|for|if)[' + WS + ']')
_TAG = re.compile('<[^>]+>')
_PATH = re.compile('(?:^|[`(' + WS + '])((?:[A-Za-z0-9_.-]+/)+[A-Za-z0-9_.-]+\\.[A-Za-z0-9_-]+)')
_TICK_SYMBOL = re.compile('`([A-Za-z_][A-Za-z0-9_]{2,})`')
_CALL_SYMBOL = re.compile(r'\b([A-Za-z_][A-Za-z0-9_]{2,})\(', re.ASCII)
_LOWER = {"\u0130": "i"}


def lower(text):
    # str.lower() maps U+0130 to two code points and gives a final sigma by
    # context; the tool maps every code point to one, without context.
    if "\u0130" not in text and "\u03a3" not in text:
        return text.lower()
    out = []
    for ch in text:
        lo = ch.lower()
        out.append(lo if len(lo) == 1 else _LOWER.get(ch, ch))
    return "".join(out)


def _cut_tail(text, pattern):
    # The tail's operator must stand on the last line; the white space or
    # quote before it may reach back over line breaks.
    last_nl = text.rfind("\n")
    for m in pattern.finditer(text):
        if m.end() > last_nl + 1:
            start = m.start()
            if pattern is _SPACE_TAIL:
                while start > 0 and text[start - 1] in WS:
                    start -= 1
            return text[:start]
    return text


def normalize(text):
    text = lower(text)
    if _OP_CHAR.search(text):
        text = _cut_tail(text, _QUOTE_TAIL)
        text = _cut_tail(text, _SPACE_TAIL)
    if _UNTIDY.search(text):
        text = _SPACES.sub(" ", text)
    return text.strip(UNICODE_WS)


def canonical(text):
    return _NON_ALNUM.sub(" ", normalize(text)).strip(" ")


def noisy(text):
    t = normalize(text)
    return bool(_NOISE_WORD.match(t) or t[:3] == "## " or t[:3] == "```"
                or _TAG.fullmatch(t))


def string_value(v):
    if v is None:
        return ""
    if isinstance(v, str):
        return v
    raise ValueError("the model has no text form for %r" % (v,))


def _no_constant(name):
    raise ValueError(name)


def _finite(s):
    v = float(s)
    if v in (float("inf"), float("-inf")):
        raise ValueError(s)
    return v


def _int(s):
    _finite(s)
    return int(s)


# Strict: no NaN or Infinity, no number beyond the range of a double.
_DECODER = json.JSONDecoder(parse_constant=_no_constant, parse_float=_finite,
                            parse_int=_int)


def decode(line):
    """The decoded object (None for the literal null), or "invalid"."""
    try:
        v = _DECODER.decode(line)
    except (ValueError, RecursionError):
        return "invalid"
    if v is None or isinstance(v, dict):
        return v
    return "invalid"


def extract_files(content, limit=8):
    out = []
    for m in _PATH.finditer(content):
        p = m.group(1)
        if p not in out:
            out.append(p)
            if len(out) == limit:
                break
    return out


def classify(content, files):
    """The status of a stored content, checked against the set of project files."""
    anchors = extract_files(content)
    if not anchors:
        if _TICK_SYMBOL.search(content) or _CALL_SYMBOL.search(content):
            return "search"
        return "active"
    exists = 0
    for rel in anchors:
        full = posixpath.normpath("/root/" + rel)
        if full.startswith("/root/") and full[len("/root/"):] in files:
            exists += 1
    if exists == len(anchors):
        return "active"
    return "needs_review" if exists else "stale_candidate"


def model_counts(lines, intents, files):
    """Counters of a correct run over `lines`, read in order. Stops when a
    line does not come out as its intent says."""
    files = set(files)
    counts = {"invalid_json": 0, "filtered_noise": 0, "duplicate_key": 0,
              "duplicate_content": 0, "stale_candidate": 0, "needs_review": 0,
              "active": 0}
    entries = []        # (ts, lower key, content key, status)
    for no, (line, intent) in enumerate(zip(lines, intents)):
        if line.endswith("\r"):
            line = line[:-1]
        if line == "":
            got = "empty"
        else:
            obj = decode(line)
            if obj == "invalid":
                got = "invalid"
            else:
                obj = obj or {}
                key = string_value(obj.get("key"))
                content = normalize(string_value(obj.get("content")))
                if key == "" or content == "":
                    got = "skip"
                elif noisy(content):
                    got = "noise"
                else:
                    status = classify(content, files)
                    if status == "search":
                        sys.exit("generate.py: line %d would launch an identifier search: %r"
                                 % (no + 1, line[:200]))
                    got = "entry"
                    ts = obj.get("ts")
                    if not isinstance(ts, int):
                        sys.exit("generate.py: line %d: ts %r is not an integer" % (no + 1, ts))
                    ckey = lower(string_value(obj.get("type"))) + "|" + canonical(content)
                    entries.append((ts, lower(key), ckey, status))
                    if intent not in ("dup", status):
                        got = "entry:" + status
        want = "entry" if intent in ("dup", "active", "needs_review", "stale_candidate") else intent
        if got != want:
            sys.exit("generate.py: line %d was meant as %s but reads as %s: %r"
                     % (no + 1, intent, got, line[:200]))
        if got == "invalid":
            counts["invalid_json"] += 1
        elif got == "noise":
            counts["filtered_noise"] += 1
    # Newest first; the first entry met for a key or a content key is kept.
    entries.sort(key=lambda e: e[0], reverse=True)
    if len({e[0] for e in entries}) != len(entries):
        sys.exit("generate.py: two entries share a ts; which one is kept is not defined")
    seen_keys = set()
    seen_contents = set()
    for _ts, lkey, ckey, status in entries:
        if lkey in seen_keys:
            counts["duplicate_key"] += 1
            continue
        seen_keys.add(lkey)
        if ckey in seen_contents:
            counts["duplicate_content"] += 1
            continue
        seen_contents.add(ckey)
        counts[status] += 1
    return counts


# --------------------------------------------------------------------------
# Symbol mode: a store that makes the tool search identifiers, and a tree to
# search them in.

SYMBOL_WORDS = sorted(set(
    w for w in STEMS + [x.lower() for x in IDENTS] + [
        "load", "index", "rows", "scan", "parse", "config", "read", "write",
        "flush", "batch", "retry", "session", "token", "bucket", "render",
        "template", "encode", "payload", "decode", "frame", "pool", "query",
        "schema", "event", "hook", "worker", "job", "checksum", "email",
        "locale", "flag", "timeout", "chunk", "ledger", "snapshot", "merge",
        "split", "handle", "emit", "build", "open", "close", "get", "set",
        "user", "order", "cart", "price", "stock", "cache", "key", "value"]
    if re.fullmatch(r"[a-z][a-z0-9]*", w)))


def symbol_names(rng, count):
    """`count` distinct identifiers of two to four words. About a tenth
    begin with the last word of an earlier one ("load_index", then
    "index_rows"), so that in the text "load_index_rows" a match of the
    first can hide the second."""
    names = []
    seen = set()
    while len(names) < count:
        if names and rng.random() < 0.1:
            base = [w for w in rng.choice(names).split("_") if not w.isdigit()]
            words = [base[-1]] + [rng.choice(SYMBOL_WORDS) for _ in range(rng.randint(1, 2))]
        else:
            words = [rng.choice(SYMBOL_WORDS) for _ in range(rng.randint(2, 4))]
        if rng.random() < 0.15:
            words.append(str(rng.randrange(2, 100)))
        name = "_".join(words)
        if name not in seen:
            seen.add(name)
            names.append(name)
    return names


def code_line(rng, idents):
    """One line of code-like text using the identifiers in `idents` (maybe
    none), sometimes run together with the next word as in a longer name."""
    words = []
    for ident in idents:
        form = rng.randrange(5)
        if form == 0:
            words.append("%s(%s)" % (ident, rng.choice(SYMBOL_WORDS)))
        elif form == 1:
            words.append("self.%s = %s" % (ident, rng.randrange(1000)))
        elif form == 2:
            words.append("%s_%s" % (ident, rng.choice(SYMBOL_WORDS)))  # inside a longer name
        elif form == 3:
            words.append("%s%s" % (rng.choice(SYMBOL_WORDS), ident))   # glued to a word before it
        else:
            words.append("# see %s" % ident)
    while len(words) < 3:
        words.append("%s_%s" % (rng.choice(SYMBOL_WORDS), rng.choice(SYMBOL_WORDS)))
    rng.shuffle(words)
    return "    " + " ".join(words)


def symbol_mode(args):
    rng = random.Random(args.seed)
    out = args.out_dir
    os.makedirs(out, exist_ok=True)
    proj = os.path.join(out, "project")
    if os.path.exists(proj):
        sys.exit("generate.py: %s exists; use a fresh directory" % proj)
    names = symbol_names(rng, args.symbols)
    present = [n for n in names if rng.random() < 0.5]
    absent = [n for n in names if n not in set(present)]

    # Source files, each holding some of the present identifiers; every
    # present identifier lands in one to three of them.
    paths = set()
    while len(paths) < args.tree_files:
        d = [rng.choice(TOP_DIRS), rng.choice(SUB_DIRS)]
        if rng.random() < 0.4:
            d.append(rng.choice(DEEP_DIRS))
        paths.add("/".join(d) + "/%s_%d.%s" % (rng.choice(STEMS), rng.randrange(1000), rng.choice(EXTS)))
    paths = sorted(paths)
    planted = {p: [] for p in paths}
    for n in present:
        for p in rng.sample(paths, rng.randint(1, 3)):
            planted[p].append(n)
    for p in paths:
        idents = planted[p]
        lines = ["// %s" % p]
        while idents or len(lines) < rng.randint(20, 80):
            take = idents[:rng.randint(0, 2)]
            idents = idents[len(take):]
            lines.append(code_line(rng, take))
        full = os.path.join(proj, p)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")

    # Where a search must not look, or looks in its own way: each place gets
    # a few absent identifiers (or present ones, where the rule finds them).
    def put(rel, data):
        full = os.path.join(proj, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    few = lambda: rng.sample(absent, min(3, len(absent)))
    text = lambda idents: ("\n".join(code_line(rng, [i]) for i in idents) + "\n").encode()
    os.makedirs(os.path.join(proj, ".git"), exist_ok=True)
    put(".git/config", text(few()))
    put("node_modules/pkg/index.js", text(few()))
    put("web/node_modules/pkg/lib.js", text(few()))    # nested: not left out by the glob
    put(".tovik/notes.md", text(few()))
    put(".hidden/secrets.py", text(few()))             # hidden: not searched
    put(".gitignore", b"build/\n*.log\n")
    put("build/out.py", text(few()))                   # ignored
    put("logs/run.log", text(few()))                   # ignored
    put("assets/blob.bin", text(few()) + b"\0" + text(few()))  # binary
    put("docs/utf16.txt", "\ufeff".encode("utf-16-le") + text(few()).decode().encode("utf-16-le"))

    # The store: entries naming one to four identifiers each (all of them
    # searched), as backticked names or calls, and no file.
    order = names[:]
    rng.shuffle(order)
    with open(os.path.join(out, "knowledge.jsonl"), "w", encoding="utf-8", newline="\n") as f:
        i = 0
        while order:
            take = order[:rng.randint(1, 4)]
            order = order[len(take):]
            refs = " and ".join(("`%s`" % t) if rng.random() < 0.7 else ("%s()" % t) for t in take)
            content = "%s %s %s." % (rng.choice(["Use", "Prefer", "Avoid", "Remember"]), refs,
                                     rng.choice(REASONS))
            f.write(json.dumps({"key": "sym-%06d" % i, "type": "howto", "ts": 1700000000 + i,
                                "content": content}, separators=(",", ":")) + "\n")
            i += 1
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"mode": "symbols", "seed": args.seed, "symbols": len(names),
                   "planted": len(present), "tree_files": len(paths)}, f, indent=1, sort_keys=True)
        f.write("\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out_dir", nargs="?")
    ap.add_argument("--shape", default="long", choices=sorted(SHAPES),
                    help="kind of store (default long)")
    ap.add_argument("--list-shapes", action="store_true",
                    help="print the shapes, one per line with a description, and exit")
    ap.add_argument("--mb", type=float, default=100.0,
                    help="size of knowledge.jsonl + archive.jsonl in MB (10^6 bytes)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--files", type=int, default=2000, help="distinct project files")
    ap.add_argument("--archive-share", type=float, default=0.1,
                    help="share of the lines written to archive.jsonl (0 for none)")
    ap.add_argument("--symbols", type=int, default=2000,
                    help="entries (and distinct identifiers) in symbols.jsonl; "
                         "with --mode symbols, distinct identifiers in the store")
    ap.add_argument("--mode", default="store", choices=["store", "symbols"],
                    help="store: the knowledge store and its tree (the default); "
                         "symbols: a store of identifiers and a tree to search them in")
    ap.add_argument("--tree-files", type=int, default=3000,
                    help="with --mode symbols: source files in the tree")
    args = ap.parse_args()
    if args.mode == "symbols":
        if args.out_dir is None:
            ap.error("OUT_DIR is required")
        symbol_mode(args)
        return
    if args.list_shapes:
        for s in SHAPES.values():
            print("%s\t%s" % (s.name, s.about))
        return
    if args.out_dir is None:
        ap.error("OUT_DIR is required")
    shape = SHAPES[args.shape]

    rng = random.Random(args.seed)
    out = args.out_dir
    os.makedirs(out, exist_ok=True)
    proj = os.path.join(out, "project")
    if os.path.exists(proj):
        sys.exit("generate.py: %s exists; use a fresh directory" % proj)
    files = build_tree(rng, proj, args.files)

    budget = int(args.mb * 1_000_000)
    counts = {"lines": 0, "empty": 0}
    lines = []          # encoded lines (without the line feed)
    intents = []        # what each line is meant to be
    written = 0
    recent = []         # (key, type, content, category) of recent plain entries
    used_as_original = set()
    i = 0
    while written < budget:
        i += 1
        ts = 1700000000 + i
        r = rng.random()
        line = None
        if r < shape.cut_empty:
            line = ""
            intent = "empty"
            counts["empty"] += 1
        elif r < shape.cut_invalid:
            line = shape.invalid_line(rng, i, ts, files)
            intent = "invalid"
        elif r < shape.cut_noise:
            text = shape.noise_text(rng, files)
            line = encode(shape.decorate(rng, {"key": "k%07d" % i, "type": rng.choice(TYPES),
                                               "ts": ts, "content": text, "source": "agent"}), rng)
            intent = "noise"
        elif r < shape.cut_skip:
            line = shape.skip_line(rng, i, ts, files)
            intent = "skip"
        elif r < shape.cut_dup and len(recent) > 50:
            # A duplicate of a recent plain entry: same key in another case,
            # or the same content (re-spaced, re-cased) under a new key.
            cand = None
            for _ in range(10):
                c = rng.choice(recent)
                if c[0] not in used_as_original:
                    cand = c
                    break
            if cand is None:
                continue
            key, typ, content, _cat = cand
            used_as_original.add(key)
            if rng.random() < 0.5:
                dkey = key.upper()
            else:
                dkey = "k%07d" % i
                content = content.replace(" ", "  ", 3)
                if rng.random() < 0.5:
                    # ASCII only: a full Unicode upper case is not undone by
                    # simple lower-casing (ß becomes SS).
                    content = content.translate(ASCII_UPPER)
            line = encode(shape.decorate(rng, {
                "key": dkey, "type": typ, "ts": ts, "content": content, "source": "agent",
                "tags": rng.sample(TAGS, rng.randrange(0, 3))}), rng)
            intent = "dup"
        else:
            rr = rng.random()
            cat, content = shape.plain_content(rng, rr, files, i)
            key = "%s-%07d-%04x" % (rng.choice(["mem", "kb", "note", "fact"]), i,
                                    rng.randrange(0x10000))
            typ = rng.choice(TYPES)
            obj = {"key": key, "type": typ, "ts": ts, "content": content,
                   "source": "agent" if rng.random() < 0.9 else "user",
                   "tags": rng.sample(TAGS, rng.randrange(0, shape.max_tags + 1))}
            if rng.random() < shape.meta_share:
                obj["meta"] = {"session": "s-%05d" % rng.randrange(99999),
                               "confidence": round(rng.random(), 3)}
            line = encode(shape.decorate(rng, obj), rng)
            if shape.crlf > 0 and rng.random() < shape.crlf:
                line += "\r"
            intent = cat
            recent.append((key, typ, content, cat))
            if len(recent) > 400:
                recent.pop(0)
        lines.append(line)
        intents.append(intent)
        written += len(line.encode()) + 1

    n_archive = int(len(lines) * args.archive_share)
    counts["lines"] = len(lines)
    expected = model_counts(lines, intents, files)
    accidental = (expected["duplicate_key"] + expected["duplicate_content"]
                  - intents.count("dup"))
    if accidental:
        print("generate.py: %d accidental duplicates (same type and content by chance)"
              % accidental, file=sys.stderr)

    def dump(name, chunk):
        path = os.path.join(out, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            for ln in chunk:
                f.write(ln)
                f.write("\n")
        return os.path.getsize(path)

    sizes = {}
    if n_archive > 0:
        sizes["archive.jsonl"] = dump("archive.jsonl", lines[:n_archive])
    sizes["knowledge.jsonl"] = dump("knowledge.jsonl", lines[n_archive:])

    # Second store: one distinct identifier per entry, no file anchors.
    symproj = os.path.join(out, "symproject", "src")
    os.makedirs(symproj, exist_ok=True)
    idents = ["sym_%06d_ref" % n for n in range(args.symbols)]
    per_file = 50
    present = idents[0::2]
    for f_no in range(0, len(present), per_file):
        with open(os.path.join(symproj, "mod_%03d.py" % (f_no // per_file)), "w") as f:
            for ident in present[f_no:f_no + per_file]:
                f.write("def %s():\n    return None\n" % ident)
    with open(os.path.join(out, "symbols.jsonl"), "w", encoding="utf-8") as f:
        for n, ident in enumerate(idents):
            f.write(json.dumps({"key": "sym-%06d" % n, "type": "howto",
                                "ts": 1700000000 + n,
                                "content": "Use `%s` when wiring the handler." % ident},
                               separators=(",", ":")) + "\n")
    with open(os.path.join(out, "symbols.txt"), "w") as f:
        f.write("\n".join(idents) + "\n")

    manifest = {"seed": args.seed, "mb": args.mb, "files": len(files),
                "archive_lines": n_archive, "sizes": sizes,
                "expected": {k: expected[k] for k in sorted(expected)},
                "lines": counts["lines"], "empty_lines": counts["empty"],
                "symbols": {"entries": args.symbols, "present": len(present)}}
    if shape.name != "long":
        # The long store's manifest has no shape member: it is the default.
        manifest["shape"] = shape.name
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
