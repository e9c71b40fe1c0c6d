"""What a job of the bundled experiment and of the README's experiment
snippet imports: every job imports the generating script again, and the
result processing (pandas, numpy) would be counted in the solver's time."""

import re
import sys

import pytest

from scenario_support import REPO, run

# Imports a script the way a job does (by its path, not as the main
# program) and names the heavy modules that came with it.
AS_A_JOB = """if True:
    import importlib.util, sys
    spec = importlib.util.spec_from_file_location("as_a_job", sys.argv[1])
    spec.loader.exec_module(importlib.util.module_from_spec(spec))
    print(sorted(m for m in ("pandas", "numpy") if m in sys.modules))
"""


def readme_experiment_snippet():
    text = (REPO / "README.md").read_text()
    section = text[text.index("## Experiments"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


@pytest.mark.parametrize("source", ["examples/experiment.py", "README.md"])
def test_a_job_does_not_import_the_result_processing(tmp_path, source):
    script = REPO / source
    if source == "README.md":
        script = tmp_path / "snippet.py"
        script.write_text(readme_experiment_snippet())
        assert "RunningScenario(" in script.read_text()
    result = run([sys.executable, "-c", AS_A_JOB, script], cwd=tmp_path, check=True)
    assert result.stdout.decode() == "[]\n"
