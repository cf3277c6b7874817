"""Looks for secrets where they must never be: in what processes printed, in shipped log events,
and in every file a program wrote, text or binary.

A secret is found in any of the encodings a program may store it in: as it is (UTF-8), URL-encoded,
and UTF-16 (the browser keeps page addresses and storage in UTF-16). Any signed token (a JWT) counts
as well, even one whose value the scan was not given."""

import dataclasses
import os
import re
import urllib.parse

SIGNED_TOKEN = re.compile(rb"eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}")
SIGNED_TOKEN_UTF16 = re.compile(rb"e\x00y\x00J\x00(?:[A-Za-z0-9_-]\x00){8,}\.\x00e\x00y\x00J\x00")


@dataclasses.dataclass(frozen=True)
class Finding:
    place: str
    secret: str


@dataclasses.dataclass
class Report:
    files: int = 0
    bytes: int = 0
    findings: list = dataclasses.field(default_factory=list)

    def figure(self):
        return (f"secret scan: {self.files} files and outputs, {self.bytes} bytes scanned, "
                f"{len(self.findings)} secrets found")

    def describe(self):
        return "\n".join(f"  {finding.secret} in {finding.place}" for finding in self.findings)


def _forms(value):
    forms = {value.encode("utf-8"), urllib.parse.quote(value, safe="").encode("ascii"),
             value.encode("utf-16-le")}
    return [form for form in forms if form]


class SecretScan:
    def __init__(self, secrets):
        """`secrets`: name -> value. Empty values are left out."""
        self._secrets = {name: _forms(value) for name, value in secrets.items() if value}
        self.report = Report()

    def data(self, place, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.report.files += 1
        self.report.bytes += len(data)
        found = set()
        for name, forms in self._secrets.items():
            if any(form in data for form in forms):
                found.add(name)
        if not found and (SIGNED_TOKEN.search(data) or SIGNED_TOKEN_UTF16.search(data)):
            found.add("a signed token (JWT)")
        for name in sorted(found):
            self.report.findings.append(Finding(place, name))

    def file(self, path, place=None):
        try:
            with open(path, "rb") as handle:
                data = handle.read()
        except OSError:
            return  # gone meanwhile (a lock or a socket)
        self.data(place or path, data)

    def tree(self, root, skip=()):
        """Every regular file below `root`, except the paths in `skip`."""
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if path in skip or not os.path.isfile(path) or os.path.islink(path):
                    continue
                self.file(path)
