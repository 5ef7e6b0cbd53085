# Sourced by the scripts that drive the installer's wizard on an X display with xdotool (the demo,
# the 32-bit test machine's run): the wizard is the program's 820 x 568 window, looked up anew each
# time, since Wine may give it a new X window when it changes.

# Prints the wizard's X window; fails when none is shown.
wizard_window() {
  local w
  for w in $(xdotool search --onlyvisible --classname qorminisetup.exe 2>/dev/null); do
    if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 820x568'; then echo "$w"; return 0; fi
  done
  return 1
}

# Prints "x y", the wizard's position on the screen.
wizard_position() {
  xdotool getwindowgeometry "$(wizard_window)" 2>/dev/null | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}

# Clicks at x y within the wizard and gives it a moment; fails when the wizard is gone.
wizard_click() {
  local x y
  read -r x y < <(wizard_position) || return 1
  xdotool mousemove $((x + $1)) $((y + $2)) click 1
  sleep "${3:-0.5}"
}
