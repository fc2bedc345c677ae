#!/usr/bin/env bash
echo "The demo window is not built yet." >&2
exit 1
