#!/usr/bin/python3
"""Independent draft 2020-12 verdicts for FDL documents, for the FDL tests.

Usage: fdl_schema_check.py SCHEMA DOCUMENT...
Prints one line per document: its path, a tab, then "notjson", "valid", or
"invalid" followed by the JSON Pointers of the failing values (sorted, each
once; "/" for the root), separated by blanks. `format` is not asserted.
"""
import json
import sys

from jsonschema import Draft202012Validator


def pointer(path):
    if not path:
        return "/"
    return "".join("/" + str(p).replace("~", "~0").replace("/", "~1") for p in path)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        validator = Draft202012Validator(json.load(f))
    for name in sys.argv[2:]:
        try:
            with open(name, encoding="utf-8") as f:
                document = json.load(f)
        except ValueError:
            print(f"{name}\tnotjson")
            continue
        locations = sorted({pointer(e.absolute_path) for e in validator.iter_errors(document)})
        verdict = "invalid " + " ".join(locations) if locations else "valid"
        print(f"{name}\t{verdict}")


if __name__ == "__main__":
    main()
