# The two commands a newcomer needs: `make run` and `make test`; `make tsan`
# runs the threaded engines' tests under ThreadSanitizer; `make bench`
# prints every speed goal (GOALS="--scale 0.1" for a quick run).
.PHONY: run test tsan bench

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

# The engines that run on threads of their own (the copy engine, the
# destination run, the slot runner, the process runner) under ThreadSanitizer.
# The suites that drive them through a view model are left out (the tsan
# test preset names them): their threads meet in Qt's event queue, whose
# locks a Qt built without ThreadSanitizer hides from it, so every hand-over
# there reads as a race.
tsan:
	@scripts/setup-deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

bench:
	@scripts/setup-deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@bench/goals build/bench $(GOALS)
