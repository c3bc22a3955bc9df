#!/bin/sh
# Compares the reference pages the build made with the committed ones:
#   reference-up-to-date.sh <build's pages> <docs/reference>
# A difference fails the test and names the command that refreshes them.
made=$1
committed=$2
if [ ! -f "$made/README.md" ]; then
    echo "the build made no reference pages in $made"
    exit 1
fi
if ! diff -ru "$committed" "$made"; then
    echo
    echo "docs/reference/ is not what the system makes now: run 'make reference' and commit the pages"
    exit 1
fi
