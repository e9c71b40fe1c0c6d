import subprocess
import sys

import brantle.formulas as formulas
from brantle.formulas import absformula, cnf, qcnf, wcnf


def test_names_are_the_submodules_objects():
    assert formulas.CNF is cnf.CNF
    assert formulas.CNFException is cnf.CNFException is absformula.CNFException
    assert formulas.WCNF is wcnf.WCNF and formulas.WCNFException is wcnf.WCNFException
    assert formulas.QCNF is qcnf.QCNF and formulas.QCNFException is qcnf.QCNFException
    assert formulas.VarManager is absformula.VarManager
    assert not hasattr(formulas, "AbsFormula") and not hasattr(formulas, "NewLineStreamer")
    assert formulas.CNFException.__doc__ == "Invalid CNF operation."
    assert formulas.QCNFException.__doc__ == "Invalid QCNF operation."


def test_import_loads_only_the_formula_modules():
    # A child process, so that nothing imported by other tests is counted.
    code = (
        "import sys\n"
        "import brantle.formulas\n"
        "from brantle.formulas import CNF, QCNF\n"
        "QCNF().append_quant_set('e', [1])\n"
        "str(CNF())\n"
        "loaded = [name for name in sys.modules if name.startswith(('brantle.modelling',"
        " 'brantle.solvers', 'brantle.formulas.loaders', 'brantle.formulas.preprocessors',"
        " 'brantle.formulas.visualization')) or name.endswith('satwire')]\n"
        "print(loaded)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "[]\n"
