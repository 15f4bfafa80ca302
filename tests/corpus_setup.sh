# Sourced by the scripts that run over the corpus, with `here` set to the sourcing script's folder
# (one below the checkout) and the script's own arguments: sets `corpus` (LURVIK_CORPUS, or the
# shared folder beside the checkout) and `lurvik` (the binary of the build folder given as the
# first argument, default build/ of the checkout). Without a corpus there is nothing to run: it
# says so and exits 0.
corpus=${LURVIK_CORPUS:-$here/../../shared/corpus/public}
[ -d "$corpus" ] || { echo "no corpus at $corpus (set LURVIK_CORPUS to a folder of files): skipped"; exit 0; }
build=${1:-$here/../build}
[ -d "$build" ] || { echo "no build folder at $build (build first)" >&2; exit 2; }
lurvik=$(cd "$build" && pwd)/frontend/lurvik
[ -x "$lurvik" ] || { echo "no lurvik binary at $lurvik (build first)" >&2; exit 2; }
