#!/usr/bin/env bash
# Starts the Standalone build in a real X window under Xvfb and saves a screenshot of the screen, to check
# that the application opens with the editor showing. Usage: tools/standalone-screenshot.sh BUILD_DIR OUT.png
# Needs xvfb, xdotool and imagemagick (tools/install-deps.sh installs them).
set -euo pipefail
build_dir=${1:?usage: $0 BUILD_DIR OUT.png}
out=$(realpath -m "${2:?usage: $0 BUILD_DIR OUT.png}")
app=$(find "$build_dir" -path '*Standalone/Quellar2' -type f -perm -u+x | head -n 1)
[ -n "$app" ] || { echo "no Standalone build under $build_dir" >&2; exit 2; }

home=$(mktemp -d)
inner="$home/run-inside-xvfb.sh"
trap 'rm -rf "$home"' EXIT
cat > "$inner" <<INNER
#!/usr/bin/env bash
HOME="$home" "$app" > "$home/standalone.log" 2>&1 &
pid=\$!
for _ in \$(seq 1 60); do
  xdotool search --name '^Quellar2\$' > /dev/null 2>&1 && break
  sleep 0.5
done
sleep 3
status=0
xdotool search --name '^Quellar2\$' > /dev/null 2>&1 || status=1
import -window root "$out"
kill \$pid; wait \$pid 2> /dev/null || true
exit \$status
INNER
chmod +x "$inner"
if xvfb-run -a -s "-screen 0 1024x768x24" "$inner"; then
  echo "window shown; screenshot in $out"
else
  echo "the Standalone window did not appear; its output:" >&2
  cat "$home/standalone.log" >&2 || true
  exit 1
fi
