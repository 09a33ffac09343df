#!/usr/bin/env python3
"""Stand-in for the runtime's ingest script (utils/download_media.py).

Takes the same arguments and answers the same way: on success it prints the final file's path and
nothing else, on failure it exits with a non-zero code and a diagnosis on standard error. It
fetches the link with a plain HTTP GET instead of driving yt-dlp, so tests need only a loopback
server.
"""
import argparse
import os
import sys
import urllib.parse
import urllib.request


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--output-template", required=True)
    parser.add_argument("--merge-output-format", default="mp4")
    args = parser.parse_args()

    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(args.url, timeout=30) as response:
            data = response.read()
            name = urllib.parse.urlparse(response.geturl()).path
    except Exception as error:  # the diagnosis goes to standard error, as yt-dlp's does
        print(f"ERROR: {error}", file=sys.stderr)
        return 1

    ext = os.path.splitext(name)[1].lstrip(".") or args.merge_output_format
    target = args.output_template.replace("%(ext)s", ext)
    partial = target + ".part"
    with open(partial, "wb") as out:
        out.write(data)
    os.replace(partial, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
