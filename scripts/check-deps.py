#!/usr/bin/python3
"""The dependency audit: every program a run executes and every Python module it imports must
come from a Debian package that a fresh machine already has (scripts/debian-base-packages.txt)
or that scripts/install-deps.sh installs, directly or as a dependency. What a run uses is
observed, not listed by hand: the run goes under strace, which records each successful
execve and openat, and each file is traced to its package through dpkg's file lists.

    scripts/check-deps.py run TRACE_DIR -- COMMAND [ARG...]   COMMAND traced, then audited
    scripts/check-deps.py audit TRACE_FILE...                 traces taken before, audited

Files of the project itself (the source tree and its build trees) and temporary files are
not counted. A finding is one line on stderr naming the file, its package (or that no package
owns it) and the command that used it; the exit status is then 1. `run` exits with COMMAND's
status when COMMAND failed.
"""
from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BASE_LIST = ROOT / "scripts" / "debian-base-packages.txt"
INSTALL_DEPS = ROOT / "scripts" / "install-deps.sh"
# Paths that are no package's business: the kernel's, scratch space, the project's own.
SKIPPED_PREFIXES = ("/proc/", "/sys/", "/dev/", "/run/", "/tmp/", "/var/tmp/")

CALL = re.compile(r'^(\d+) +(execve|openat)\((?:[^,"]*, )?"((?:[^"\\]|\\.)*)"(.*)$')
RESUMED = re.compile(r'^(\d+) +<\.\.\. (execve|openat) resumed>.*= (-?\d+)')
ARGV = re.compile(r'^, \[(.*?)\](?:\.\.\.)?, ')
PYTHON_FILE = re.compile(r'\.(py|pyc|so)$')
PYTHON_DIR = re.compile(r'/(python3[^/]*|dist-packages|site-packages)/')
PYCACHE = re.compile(r'^(.*)/__pycache__/([^/.]+)\.[^/]*\.pyc$')


def unescape(text: str) -> str:
    """A string as strace prints it (\\n, \\", \\\\, octal and hex escapes) back to its bytes."""
    raw = re.sub(r'\\(x[0-9a-fA-F]{2}|[0-7]{1,3}|.)',
                 lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x"
                 else chr(int(m.group(1), 8)) if m.group(1)[0] in "01234567"
                 else {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), text)
    return raw.encode("latin-1", "replace").decode("utf-8", "replace")


def trace_uses(trace: pathlib.Path) -> tuple[dict[str, str], dict[str, str]]:
    """The programs executed and the Python files opened, each with the command line of the
    first process that used it."""
    programs: dict[str, str] = {}
    modules: dict[str, str] = {}
    command: dict[str, str] = {}
    pending: dict[tuple[str, str], tuple[str, str]] = {}

    def use(pid: str, call: str, path: str, argv: str) -> None:
        if call == "execve":
            args = [unescape(a) for a in re.findall(r'"((?:[^"\\]|\\.)*)"', argv)]
            command[pid] = " ".join(args)[:120] or path
            programs.setdefault(path, command[pid])
        elif PYTHON_FILE.search(path) and PYTHON_DIR.search(path):
            modules.setdefault(path, command.get(pid, f"process {pid}"))

    with open(trace, errors="replace") as lines:
        for line in lines:
            m = CALL.match(line)
            if m:
                pid, call, path, rest = m.group(1), m.group(2), unescape(m.group(3)), m.group(4)
                argv = ARGV.match(rest).group(1) if call == "execve" and ARGV.match(rest) else ""
                if rest.rstrip().endswith("<unfinished ...>"):
                    pending[(pid, call)] = (path, argv)
                elif re.search(r"= \d+(<[^>]*>)?( .*)?$", rest):
                    use(pid, call, path, argv)
                continue
            m = RESUMED.match(line)
            if m and (m.group(1), m.group(2)) in pending:
                path, argv = pending.pop((m.group(1), m.group(2)))
                if int(m.group(3)) >= 0:
                    use(m.group(1), m.group(2), path, argv)
    return programs, modules


def own(path: str) -> bool:
    """Whether the file is the project's own or scratch, not something a package provides."""
    if not path.startswith("/") or path.startswith(SKIPPED_PREFIXES):
        return True
    real = os.path.realpath(path)
    return any(p == ROOT or ROOT in p.parents for p in map(pathlib.Path, (path, real)))


def dpkg_owners() -> dict[str, str]:
    """Every file that an installed package lists, with the package."""
    owners: dict[str, str] = {}
    for listing in pathlib.Path("/var/lib/dpkg/info").glob("*.list"):
        package = listing.stem.split(":")[0]
        for name in listing.read_text(errors="replace").splitlines():
            owners.setdefault(name, package)
    return owners


def owner(path: str, owners: dict[str, str]) -> str | None:
    """The package of the file that runs (the target of symlinks and alternatives), else of
    the name used; a source file stands for its __pycache__ copy, and /bin for /usr/bin."""
    m = PYCACHE.match(path)
    if m:
        path = f"{m.group(1)}/{m.group(2)}.py"
    for name in (os.path.realpath(path), path):
        for candidate in (name, name[4:] if name.startswith("/usr/") else "/usr" + name):
            if candidate in owners:
                return owners[candidate]
    return None


def provided_packages() -> tuple[set[str], set[str]]:
    """The packages a fresh machine has, and those install-deps installs with every package
    they depend on (Depends and Pre-Depends: it installs without recommends)."""
    base = {line.split(":")[0].strip() for line in BASE_LIST.read_text().splitlines()
            if line.strip() and not line.startswith("#")}
    # EFFECTS_DEPS_LIST names a file that stands for install-deps' list (the audit's test).
    override = os.environ.get("EFFECTS_DEPS_LIST")
    listed = (pathlib.Path(override).read_text() if override else
              subprocess.run([str(INSTALL_DEPS), "--list"], capture_output=True, text=True,
                             check=True).stdout).split()
    fields = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\t${db:Status-Abbrev}\t${Provides}\t${Depends}, "
         "${Pre-Depends}\n"], capture_output=True, text=True, check=True).stdout
    depends: dict[str, str] = {}
    providers: dict[str, set[str]] = {}
    for row in fields.splitlines():
        name, status, provides, deps = (row.split("\t") + ["", "", ""])[:4]
        if not status.startswith("ii"):
            continue
        depends[name] = deps
        providers.setdefault(name, set()).add(name)
        for virtual in provides.split(","):
            if virtual.strip():
                providers.setdefault(virtual.split()[0].split(":")[0], set()).add(name)
    closure: set[str] = set()
    todo = [p for p in listed if p in depends]
    while todo:
        package = todo.pop()
        if package in closure:
            continue
        closure.add(package)
        for group in depends.get(package, "").split(","):
            for alternative in group.split("|"):
                words = alternative.split()
                if words:
                    todo.extend(providers.get(words[0].split(":")[0], ()))
    return base, closure


def audit(traces: list[pathlib.Path]) -> int:
    programs: dict[str, str] = {}
    modules: dict[str, str] = {}
    for trace in traces:
        p, m = trace_uses(trace)
        for path, user in p.items():
            programs.setdefault(path, user)
        for path, user in m.items():
            modules.setdefault(path, user)
    owners = dpkg_owners()
    base, installed = provided_packages()
    # One finding per program, and per package (or tree without one) for Python modules.
    findings: dict[str, str] = {}
    used: set[str] = set()
    counts = {"program": 0, "Python module": 0}
    for kind, files in (("program", programs), ("Python module", modules)):
        for path, user in sorted(files.items()):
            if own(path):
                continue
            counts[kind] += 1
            package = owner(path, owners)
            if package is None:
                # A tree of programs or modules installed by hand is one finding.
                tree = (path[:PYTHON_DIR.search(path).end()] if kind != "program"
                        else os.path.dirname(path))
                findings.setdefault(tree, f"check-deps: {kind} {path} belongs to no Debian "
                                          f"package (installed by hand?), used by: {user}")
            elif package not in base and package not in installed:
                findings.setdefault(kind + package, f"check-deps: {kind} {path} comes from "
                                    f"{package}, which neither a fresh machine nor "
                                    f"scripts/install-deps.sh provides, used by: {user}")
            else:
                used.add(package)
    for line in findings.values():
        print(line, file=sys.stderr)
    if findings:
        return 1
    print(f"check-deps: {counts['program']} programs and {counts['Python module']} Python "
          f"module files from {len(used)} packages, each on a fresh machine or installed by "
          f"scripts/install-deps.sh")
    return 0


def run(trace_dir: pathlib.Path, command: list[str]) -> int:
    trace_dir.mkdir(parents=True, exist_ok=True)
    trace = trace_dir / "trace.log"
    # Only successful calls: a PATH search's misses are no use of a program.
    status = subprocess.run(["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=execve,openat",
                             "-e", "status=successful", "-s", "256", "-o", str(trace), "--",
                             *command]).returncode
    found = audit([trace])
    return status or found


def main(argv: list[str]) -> int:
    if len(argv) >= 4 and argv[1] == "run" and argv[3] == "--":
        return run(pathlib.Path(argv[2]), argv[4:])
    if len(argv) >= 3 and argv[1] == "audit":
        return audit([pathlib.Path(a) for a in argv[2:]])
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
