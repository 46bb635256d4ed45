"""Prints each skipped test of a CTest JUnit file with its reason: ctest shows the output of failed tests
only, and a skipped test's reason is in its output. Usage: python3 tools/skipped-tests.py FILE.xml"""
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).iter("testcase"):
    if case.get("status") != "skipped" and case.find("skipped") is None:
        continue
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
    said = [line for line in lines if line.startswith("SKIPPED:")]
    after_gtest = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.endswith(": Skipped")]
    reason = (said or after_gtest or lines[-1:] or ["no reason given"])[0].removeprefix("SKIPPED:").strip()
    print(f"skipped: {case.get('name')}: {reason}")
