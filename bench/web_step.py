#!/usr/bin/env python3
"""A hot burn step in the browser beside the native one, and the size of the web edition.

The native figure is BM_BurnStepHot of pyrelux-bench (release build): seed 42, 300 steps of "more
fuel", then the next 64 steps timed, over and over. The browser figure is the same run in the
built module inside headless Chromium, on a module of its own beside the page's (whose fire is
paused): per round the reset and 300 untimed steps, then 64 steps timed with performance.now().
The two run in turn, several times, and each side's fastest run counts (on a shared machine other
work only ever adds time); the medians are shown beside them. The size is what a visitor downloads: every file of the site (the
module with its wasm, the page's script, HTML, CSS, icons, manifest and service worker), each
gzipped at level 9.

    cmake --preset release && cmake --build --preset release
    cmake --preset web && cmake --build --preset web
    bench/web_step.py --bench build/release/bench/pyrelux-bench --site build/web/site"""

import argparse
import gzip
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

import builds  # noqa: E402
import devtools  # noqa: E402


BROWSER_RUN = """(async () => {
  const fire = await createPyrelux();
  const rounds = %d, warmUp = 300, timed = 64, fuel = 32;
  const perStep = [];
  for (let round = 0; round < rounds; ++round) {
    fire._pyreluxReset(42, 0);
    for (let i = 0; i < warmUp; ++i) fire._pyreluxStep(fuel);
    const start = performance.now();
    for (let i = 0; i < timed; ++i) fire._pyreluxStep(fuel);
    perStep.push((performance.now() - start) / timed * 1e6);
  }
  return perStep;
})()"""


def native_step(bench):
    run = subprocess.run([bench, "--benchmark_filter=^BM_BurnStepHot$",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True)
    return json.loads(run.stdout)["benchmarks"][0]["real_time"]


def browser_step(browser, rounds):
    return statistics.median(browser.evaluate(BROWSER_RUN % rounds, await_promise=True))


def site_sizes(site):
    sizes = {}
    for name in devtools.site_files(site)[1] + ["sw.js"]:
        with open(os.path.join(site, name), "rb") as file:
            sizes[name] = len(gzip.compress(file.read(), compresslevel=9))
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default=builds.bench("release"))
    parser.add_argument("--site", default=builds.site("web"))
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--turns", type=int, default=5)
    options = parser.parse_args()

    sizes = site_sizes(options.site)
    for name, size in sizes.items():
        print(f"{name:16} {size:7} bytes gzipped")
    total = sum(sizes.values())
    print(f"{'together':16} {total:7} bytes gzipped ({total / 1024:.1f} KiB)")

    native, browser = [], []
    with devtools.SiteServer(options.site) as server, devtools.Browser() as page:
        page.open(f"{server.origin}/?seed=42")
        page.click_element("btnGoStop")
        browser_step(page, 20)  # the compiled code warmed up
        for _ in range(options.turns):
            native.append(native_step(options.bench))
            browser.append(browser_step(page, options.rounds))
    for label, times in (("native release", native), ("browser (wasm)", browser)):
        print(f"hot step, {label}  fastest {min(times) / 1000:7.1f} µs, "
              f"median {statistics.median(times) / 1000:7.1f} µs of {len(times)} runs")
    print(f"browser / native          fastest {min(browser) / min(native):5.2f} x, "
          f"median {statistics.median(browser) / statistics.median(native):5.2f} x")

if __name__ == "__main__":
    main()
