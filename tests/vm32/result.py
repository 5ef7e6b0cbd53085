"""Reads the 32-bit VM's results (scripts/vm32.sh copies them out of the VM).

  result.py summary RESULTS_DIR PROGRAMS_TXT  adds a line per test case of each program's XML file
                                              to results.txt ("PASS program.Suite.Case") and
                                              prints every line
  result.py check RESULTS_DIR NAME            passes when results.txt has "PASS NAME"
  result.py program RESULTS_DIR NAME          passes when NAME.xml ran test cases and none failed
"""
import os
import sys
import xml.etree.ElementTree as ElementTree


def cases(xml_path):
    """(name, verdict, message) per test case; verdict PASS, FAIL or SKIP."""
    found = []
    for case in ElementTree.parse(xml_path).getroot().iter("testcase"):
        name = "%s.%s" % (case.get("classname"), case.get("name"))
        failures = case.findall("failure") + case.findall("error")
        if failures:
            message = (failures[0].get("message") or "").splitlines()
            found.append((name, "FAIL", " / ".join(message[:3])))
        elif case.find("skipped") is not None or case.get("result") == "skipped" or case.get("status") == "notrun":
            found.append((name, "SKIP", ""))
        else:
            found.append((name, "PASS", ""))
    return found


def summary(results, programs_txt):
    lines_path = os.path.join(results, "results.txt")
    with open(programs_txt) as f:
        programs = [line.split()[0] for line in f if line.strip()]
    added = []
    for program in programs:
        xml_path = os.path.join(results, program + ".xml")
        if not os.path.isfile(xml_path):
            added.append("FAIL %s no results (see %s.out)" % (program, program))
            continue
        try:
            for name, verdict, message in cases(xml_path):
                added.append(("%s %s.%s %s" % (verdict, program, name, message)).rstrip())
        except ElementTree.ParseError as error:
            added.append("FAIL %s unreadable results: %s" % (program, error))
    with open(lines_path, "a") as f:
        f.write("".join(line + "\n" for line in added))
    with open(lines_path) as f:
        sys.stdout.write(f.read())
    return 0


def check(results, name):
    try:
        with open(os.path.join(results, "results.txt")) as f:
            lines = [line.rstrip("\n") for line in f]
    except OSError:
        print("no results: the 32-bit VM did not run (vm32.Run)")
        return 1
    for line in lines:
        verdict, _, rest = line.partition(" ")
        if rest == name or rest.startswith(name + " "):
            print(line)
            return 0 if verdict == "PASS" else 1
    print("%s: no result line" % name)
    return 1


def program(results, name):
    xml_path = os.path.join(results, name + ".xml")
    if not os.path.isfile(xml_path):
        print("%s: no results (the program did not run or did not end)" % name)
        out = os.path.join(results, name + ".out")
        if os.path.isfile(out):
            with open(out, errors="replace") as f:
                sys.stdout.write(f.read()[-3000:])
        return 1
    found = cases(xml_path)
    for case_name, verdict, message in found:
        print(("%s %s %s" % (verdict, case_name, message)).rstrip())
    failed = [c for c in found if c[1] == "FAIL"]
    ran = [c for c in found if c[1] == "PASS"]
    print("%s: %d passed, %d failed, %d skipped" % (name, len(ran), len(failed), len(found) - len(ran) - len(failed)))
    return 1 if failed or not ran else 0


def main():
    mode, results = sys.argv[1], sys.argv[2]
    if mode == "summary":
        return summary(results, sys.argv[3])
    if mode == "check":
        return check(results, sys.argv[3])
    if mode == "program":
        return program(results, sys.argv[3])
    sys.exit("usage: result.py summary|check|program RESULTS_DIR ARG")


if __name__ == "__main__":
    sys.exit(main())
