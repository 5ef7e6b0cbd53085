#!/usr/bin/env bash
# The language table chosen from the user's locale: the probe program under several locales (Wine
# takes a process's locale from the Unix environment). Usage: language_choice.sh PROBE_EXE
set -euo pipefail
probe=$1
[ -n "${WINEPREFIX:-}" ] && [ -n "${QOR_WINE64:-}" ] || { echo "run under the test command"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-language.XXXXXX")
trap 'rm -rf "$work"' EXIT

title_cn="QOR 客户端迷你安装程序"
failures=0
# locale | table | C run-time locale | window title | notice title | user language | system language
while IFS='|' read -r locale table runtime title notice user system; do
  LC_ALL=$locale "$QOR_WINE64" "$probe" "Z:${work//\//\\}\\facts.txt" >/dev/null 2>&1
  for pair in "language_file:$table" "crt_locale:$runtime" "title:$title" "notice:$notice" \
              "user_language:$user" "os_language:$system"; do
    name=${pair%%:*} expected=${pair#*:}
    actual=$(sed -n "s/^$name=//p" "$work/facts.txt" | tr -d '\r')
    if [ "$actual" = "$expected" ]; then
      echo "ok   $locale $name: $actual"
    else
      echo "FAIL $locale $name: got '$actual', expected '$expected'"
      failures=$((failures + 1))
    fi
  done
done <<TABLE
zh_CN.UTF-8|141|Chinese (Simplified)_China.936|$title_cn|提示|cn|cn
zh_TW.UTF-8|141|Chinese (Simplified)_China.936|$title_cn|提示|cn|ct
zh_HK.UTF-8|141|Chinese (Simplified)_China.936|$title_cn|提示|cn|cn
ja_JP.UTF-8|143|C||Notice|en|jp
en_US.UTF-8|143|C||Notice|en|en
de_DE.UTF-8|143|C||Notice|en|cn
TABLE
[ "$failures" -eq 0 ]
