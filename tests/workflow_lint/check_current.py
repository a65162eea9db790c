"""What the pinned workflow linter cannot know, because hosted runners and
actions change after its release: a runner label that GitHub has retired
(a job on it never starts) and an action major that runs on Node 20, which
the runners no longer support. The lists below were checked against
GitHub's runner-images announcements and the actions' own release notes on
the date in CHECKED; look again when that date is old.

  check_current.py WORKFLOW...              exit 1 naming each finding
  check_current.py --for-linter IN OUT      write IN for the pinned linter

The second form writes a copy in which each label newer than the pinned
linter becomes one it knows for the same machine, so that the linter checks
everything else; this file vouches for those labels instead."""
import re
import sys

CHECKED = "2026-12-18"

# Retired hosted runner labels, with the day each stopped running jobs.
RETIRED_RUNNERS = {
    "ubuntu-18.04": "2023-04-03",
    "ubuntu-20.04": "2025-04-15",
    "windows-2019": "2025-06-30",
    "macos-11": "2024-06-28",
    "macos-12": "2024-12-03",
    "macos-13": "2025-12-04",
    "macos-13-large": "2025-12-04",
    "macos-13-xlarge": "2025-12-04",
    "macos-14": "2026-11-02",
    "macos-14-large": "2026-11-02",
    "macos-14-xlarge": "2026-11-02",
}

# The newest major of each action that still runs on Node 20; every major up
# to it does too. The next major runs on Node 24.
NODE20_UP_TO = {
    "actions/checkout": 4,
    "actions/upload-artifact": 5,
    "actions/download-artifact": 6,
    "actions/cache": 4,
}

# Current labels the pinned linter (package.json) predates, and a label it
# knows for the same kind of machine.
NEWER_THAN_LINTER = {
    "macos-15-intel": "macos-15-large",  # macOS 15 on Intel (x86_64)
}

USES = re.compile(r"^\s*(?:-\s+)?uses:\s*['\"]?([\w.-]+/[\w.-]+)(?:/[^@\s]*)?@v(\d+)\b")


def label_pattern(label):
    return re.compile(r"(?<![\w.-])" + re.escape(label) + r"(?![\w.-])")


def code_of(line):
    """The line without a YAML comment (a # at its start or after a space)."""
    return re.split(r"(?:^|\s)#", line, maxsplit=1)[0]


def findings(path):
    found = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            code = code_of(line)
            for label, day in RETIRED_RUNNERS.items():
                if label_pattern(label).search(code):
                    found.append("%s:%d: runner label %s was retired on %s" % (path, number, label, day))
            match = USES.match(code)
            if match and match.group(1) in NODE20_UP_TO and int(match.group(2)) <= NODE20_UP_TO[match.group(1)]:
                found.append("%s:%d: %s@v%s runs on Node 20; use v%d or later"
                             % (path, number, match.group(1), match.group(2), NODE20_UP_TO[match.group(1)] + 1))
    return found


def main(argv):
    if argv[:1] == ["--for-linter"] and len(argv) == 3:
        with open(argv[1], encoding="utf-8") as f:
            text = f.read()
        for label, known in NEWER_THAN_LINTER.items():
            text = label_pattern(label).sub(known, text)
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    if not argv:
        print(__doc__)
        return 2
    found = [line for path in argv for line in findings(path)]
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
