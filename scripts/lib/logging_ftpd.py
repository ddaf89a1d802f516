#!/usr/bin/python3
"""Runs the tests' FTP server (tests/ftp/ftpd.py) with pyftpdlib's debug log written to
a file: one line per command received and reply sent, so a script can check or count
what a client asked for.

    logging_ftpd.py --log FILE -- ftpd.py options...
"""
import argparse
import logging
import os
import runpy
import sys

FTPD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "ftp", "ftpd.py")

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--log", required=True)
parser.add_argument("ftpd_args", nargs=argparse.REMAINDER)
options = parser.parse_args()
args = options.ftpd_args[1:] if options.ftpd_args[:1] == ["--"] else options.ftpd_args

# A handler on the root logger before ftpd.py runs makes its basicConfig a no-op.
handler = logging.FileHandler(options.log)
handler.setFormatter(logging.Formatter("%(asctime)s %(message)s"))
logging.getLogger().addHandler(handler)
logging.getLogger().setLevel(logging.DEBUG)
sys.argv = [FTPD] + args
runpy.run_path(FTPD, run_name="__main__")
