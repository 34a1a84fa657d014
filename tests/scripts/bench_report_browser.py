#!/usr/bin/env python3
"""The HTML benchmark report (ORBA_BENCH_REPORT) in a real browser: headless Chromium opens it
from disk and the DOM it builds has the table of every benchmark, sorted by change with the
regression first, and per benchmark a density plot and a samples plot with both the run and the
baseline drawn; the table sorts by a column through the address; the page reads the same with
scripts off (as written); and a screenshot is taken for a person to look at
(<bin-dir>/bench_report_screenshot.png). Exit 77 when Chromium is missing."""
import argparse
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
       "ORBA_BENCH_TIME": "0.1"}
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]


class Page(html.parser.HTMLParser):
    """What the checks need from a DOM dump: the table's rows and the benchmarks' plots."""

    def __init__(self):
        super().__init__()
        self.rows, self.sections, self.buttons, self.scripts_from_elsewhere = [], [], 0, 0
        self.in_body = False
        self.cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows.append([])
        elif tag == "td" and self.in_body:
            self.cell = ""
        elif tag == "section" and "bench" in a.get("class", "").split():
            self.sections.append({"id": a.get("id"), "plots": [], "shapes": 0})
        elif tag == "svg" and self.sections:
            self.sections[-1]["plots"].append(a.get("class", ""))
        elif tag in ("polygon", "path") and self.sections:
            self.sections[-1]["shapes"] += 1
        elif tag == "button":
            self.buttons += 1
        elif tag in ("script", "img", "link", "iframe") and (a.get("src") or a.get("href")):
            self.scripts_from_elsewhere += 1

    def handle_endtag(self, tag):
        if tag == "tbody":
            self.in_body = False
        elif tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell.strip())
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def chromium(browser, profile_root, url, *extra):
    profile = tempfile.mkdtemp(dir=profile_root)
    proc = subprocess.run([browser] + FLAGS + [f"--user-data-dir={profile}"] + list(extra) +
                          [url], capture_output=True, timeout=180, cwd=profile_root)
    if proc.returncode != 0:
        sys.exit(f"chromium {extra}: status {proc.returncode}\n{proc.stderr.decode()[-3000:]}")
    return proc.stdout.decode("utf-8")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    bin_dir = os.path.abspath(ap.parse_args().bin_dir)
    exe = os.path.join(bin_dir, "fixture_bench_baseline_suite")
    browser = shutil.which("chromium")
    if browser is None:
        print("chromium is missing (Debian package chromium)")
        sys.exit(77)
    failures = []
    work = tempfile.mkdtemp(prefix="orbatest-report-")
    try:
        for label, extra in (("save", {"ORBA_BENCH_SAVE": "main"}),
                             ("compare", {"ORBA_BENCH_BASELINE": "main",
                                          "BENCH_FIXTURE_SLOWER": "1",
                                          "ORBA_BENCH_REPORT": "report"})):
            proc = subprocess.run([exe, "--bench"], cwd=work, env={**ENV, **extra},
                                  capture_output=True, timeout=60)
            if proc.returncode != 0:
                sys.exit(f"{label}: status {proc.returncode}\n{proc.stderr.decode()}")
        url = "file://" + os.path.join(work, "report", "index.html")

        page = Page()
        page.feed(chromium(browser, work, url, "--dump-dom"))
        names = [row[0] for row in page.rows]
        if names != ["work::tunable", "work::steady"]:
            failures.append(f"table rows, by change: {page.rows}")
        elif page.rows[0][-1] != "regressed" or not page.rows[0][4].startswith("+") or \
                page.rows[1][-1] != "no change":
            failures.append(f"table verdicts: {page.rows}")
        if len(page.sections) != 2:
            failures.append(f"{len(page.sections)} benchmark sections")
        for section in page.sections:
            # Each plot draws the run and the baseline: two areas, two lines of samples.
            if section["plots"] != ["plot density", "plot samples"] or section["shapes"] < 4:
                failures.append(f"plots of {section['id']}: {section}")
        if page.buttons != 7:
            failures.append(f"{page.buttons} sort buttons: the script did not run")
        if page.scripts_from_elsewhere:
            failures.append("the report loads something from elsewhere")

        by_name = Page()
        by_name.feed(chromium(browser, work, url + "#sort-0-asc", "--dump-dom"))
        if [row[0] for row in by_name.rows] != ["work::steady", "work::tunable"]:
            failures.append(f"sorted by name: {by_name.rows}")

        # With scripts off a browser shows the page as written: the same table and plots.
        no_script = Page()
        with open(os.path.join(work, "report", "index.html"), encoding="utf-8") as f:
            no_script.feed(f.read())
        if no_script.rows != page.rows or len(no_script.sections) != 2 or no_script.buttons:
            failures.append(f"without scripts: rows {no_script.rows} (with: {page.rows}), "
                            f"{len(no_script.sections)} sections, {no_script.buttons} buttons")

        shot = os.path.join(bin_dir, "bench_report_screenshot.png")
        if os.path.exists(shot):
            os.unlink(shot)
        chromium(browser, work, url, f"--screenshot={shot}", "--window-size=1000,1500",
                 "--hide-scrollbars")
        if not os.path.exists(shot) or os.path.getsize(shot) < 20000:
            failures.append("no screenshot")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
