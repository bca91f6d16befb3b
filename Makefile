# The two commands a newcomer needs: `make run` and `make test`; `make bench`
# prints every speed goal (GOALS="--scale 0.1" for a quick run).
.PHONY: run test bench

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

run:
	@scripts/setup-deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@build/release/Reelkit/reelkit

test:
	@scripts/setup-deps
	@cmake --preset ci >/dev/null
	@cmake --build --preset ci -j $(JOBS)
	@rm -f build/ci/skipped-cases.txt
	@QT_QPA_PLATFORM=offscreen ctest --preset ci -j $(JOBS); status=$$?; \
	 echo; cat build/ci/skipped-cases.txt 2>/dev/null || echo "No record of skipped cases was written."; \
	 exit $$status

bench:
	@scripts/setup-deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@bench/goals build/bench $(GOALS)
