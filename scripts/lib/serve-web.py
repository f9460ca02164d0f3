#!/usr/bin/env python3
"""Serves a built page folder on 127.0.0.1 only, printing the address once
it listens; until stopped. The server is the installed command's,
src/web/huespiral-web.py.
  serve-web.py FOLDER PORT     (PORT 0: any free port)"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    source = os.path.join(HERE, "..", "..", "src", "web", "huespiral-web.py")
    found = importlib.util.spec_from_file_location("huespiral_web", source)
    command = importlib.util.module_from_spec(found)
    found.loader.exec_module(command)
    sys.exit(command.serve(sys.argv[1], int(sys.argv[2]), "serve-web.py"))


if __name__ == "__main__":
    main()
