# The stages of scripts/test.sh, each timed against its budget: the seconds
# it may take on two cores, as CI has. At the end (or when a stage fails)
# one table says where the run's time went:
#
#   stage                                     seconds   budget
#   Build                                         292      420
#   ...
#   Whole run                                    1364     1800
#
# A stage over its budget is marked "over"; that fails nothing (a busy or a
# faster machine moves the figures), it tells the next change where to look.
# Each stage's budget is its two-core figure with some room; the whole run's
# is CI's 30 minutes.

STAGE_NAMES=()
STAGE_SECONDS=()
STAGE_BUDGETS=()
STAGE_CURRENT=
STAGE_STARTED=0
STAGE_CURRENT_BUDGET=0
STAGE_RUN_STARTED=$SECONDS
STAGE_RUN_BUDGET=1800

# stage_begin NAME BUDGET: the stage NAME starts now and may take BUDGET seconds.
stage_begin() {
  stage_end
  STAGE_CURRENT="$1"
  STAGE_CURRENT_BUDGET="$2"
  STAGE_STARTED=$SECONDS
}

# stage_end: the stage under way, if any, ends now.
stage_end() {
  if [ -n "$STAGE_CURRENT" ]; then
    STAGE_NAMES+=("$STAGE_CURRENT")
    STAGE_SECONDS+=($((SECONDS - STAGE_STARTED)))
    STAGE_BUDGETS+=("$STAGE_CURRENT_BUDGET")
    echo "$STAGE_CURRENT stage: $((SECONDS - STAGE_STARTED)) s (budget $STAGE_CURRENT_BUDGET s)"
    STAGE_CURRENT=
  fi
}

# stage_table [failed]: the table of every stage so far. With "failed", the
# stage under way is listed as where the run stopped.
stage_table() {
  local failed="${1:-}"
  local stopped="$STAGE_CURRENT"
  stage_end
  local i mark
  printf '\n%-48s %8s %8s\n' "stage" "seconds" "budget"
  for i in "${!STAGE_NAMES[@]}"; do
    mark=""
    if [ "${STAGE_SECONDS[$i]}" -gt "${STAGE_BUDGETS[$i]}" ]; then mark=" over"; fi
    if [ -n "$failed" ] && [ "${STAGE_NAMES[$i]}" = "$stopped" ]; then mark="$mark  (failed here)"; fi
    printf '%-48s %8d %8d%s\n' "${STAGE_NAMES[$i]}" "${STAGE_SECONDS[$i]}" "${STAGE_BUDGETS[$i]}" "$mark"
  done
  local total=$((SECONDS - STAGE_RUN_STARTED))
  mark=""
  if [ "$total" -gt "$STAGE_RUN_BUDGET" ]; then mark=" over"; fi
  printf '%-48s %8d %8d%s\n' "Whole run" "$total" "$STAGE_RUN_BUDGET" "$mark"
}
