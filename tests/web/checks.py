"""What the page's tests share: a check that fails is printed at once and
kept, so that one run reports every failing check."""

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)
