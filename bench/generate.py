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

Every entry that is not noise, invalid or deliberately stale names at least
one existing file anchor, so a run over the main store never searches an
identifier. Output is a pure function of the arguments (seeded random).
Standard library only.
"""

import argparse
import json
import os
import random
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


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out_dir")
    ap.add_argument("--mb", type=float, default=100.0,
                    help="size of knowledge.jsonl + archive.jsonl in MB (10^6 bytes)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--files", type=int, default=2000, help="distinct project files")
    ap.add_argument("--archive-share", type=float, default=0.1,
                    help="share of the lines written to archive.jsonl (0 for none)")
    ap.add_argument("--symbols", type=int, default=2000,
                    help="entries (and distinct identifiers) in symbols.jsonl")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    out = args.out_dir
    os.makedirs(out, exist_ok=True)
    proj = os.path.join(out, "project")
    if os.path.exists(proj):
        sys.exit("generate.py: %s exists; use a fresh directory" % proj)
    files = build_tree(rng, proj, args.files)

    budget = int(args.mb * 1_000_000)
    counts = {"lines": 0, "empty": 0, "invalid_json": 0, "filtered_noise": 0,
              "duplicate_key": 0, "duplicate_content": 0, "stale_candidate": 0,
              "needs_review": 0, "active": 0}
    lines = []          # encoded lines (without the line feed)
    written = 0
    recent = []         # (key, type, content, category) of recent plain entries
    used_as_original = set()
    i = 0
    while written < budget:
        i += 1
        ts = 1700000000 + i
        r = rng.random()
        line = None
        if r < 0.004:
            line = ""
            counts["empty"] += 1
        elif r < 0.014:
            # Truncated JSON: a line cut short by a crash mid-write.
            full = encode({"key": "k%07d" % i, "type": rng.choice(TYPES), "ts": ts,
                           "content": make_content(rng, rng.randint(60, 400),
                                                   [rng.choice(files)])}, rng)
            line = full[:rng.randrange(1, len(full) - 1)]
            counts["invalid_json"] += 1
        elif r < 0.044:
            text = rng.choice(NOISE).format(path=rng.choice(files), n=rng.randrange(1, 999))
            line = encode({"key": "k%07d" % i, "type": rng.choice(TYPES), "ts": ts,
                           "content": text, "source": "agent"}, rng)
            counts["filtered_noise"] += 1
        elif r < 0.074 and len(recent) > 50:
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
                counts["duplicate_key"] += 1
            else:
                dkey = "k%07d" % i
                content = content.replace(" ", "  ", 3)
                if rng.random() < 0.5:
                    # ASCII only: a full Unicode upper case is not undone by
                    # simple lower-casing (ß becomes SS).
                    content = content.translate(ASCII_UPPER)
                counts["duplicate_content"] += 1
            line = encode({"key": dkey, "type": typ, "ts": ts, "content": content,
                           "source": "agent", "tags": rng.sample(TAGS, rng.randrange(0, 3))}, rng)
        else:
            rr = rng.random()
            target = min(600, max(100, int(rng.triangular(100, 600, 260))))
            if rr < 0.02:
                cat = "stale_candidate"
                content = make_content(rng, target, [missing_path(rng, i)])
            elif rr < 0.03:
                cat = "needs_review"
                content = make_content(rng, target, [rng.choice(files)],
                                       extra_path=missing_path(rng, i))
            else:
                cat = "active"
                k = 1 if rng.random() < 0.75 else rng.randrange(2, 4)
                content = make_content(rng, target, rng.sample(files, k))
            key = "%s-%07d-%04x" % (rng.choice(["mem", "kb", "note", "fact"]), i,
                                    rng.randrange(0x10000))
            typ = rng.choice(TYPES)
            obj = {"key": key, "type": typ, "ts": ts, "content": content,
                   "source": "agent" if rng.random() < 0.9 else "user",
                   "tags": rng.sample(TAGS, rng.randrange(0, 4))}
            if rng.random() < 0.05:
                obj["meta"] = {"session": "s-%05d" % rng.randrange(99999),
                               "confidence": round(rng.random(), 3)}
            line = encode(obj, rng)
            counts[cat] += 1
            recent.append((key, typ, content, cat))
            if len(recent) > 400:
                recent.pop(0)
        lines.append(line)
        written += len(line.encode()) + 1

    n_archive = int(len(lines) * args.archive_share)
    counts["lines"] = len(lines)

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
                "expected": {k: counts[k] for k in
                             ["active", "duplicate_content", "duplicate_key",
                              "filtered_noise", "invalid_json", "needs_review",
                              "stale_candidate"]},
                "lines": counts["lines"], "empty_lines": counts["empty"],
                "symbols": {"entries": args.symbols, "present": len(present)}}
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
