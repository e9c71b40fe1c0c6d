from brantle.tuning.basis import config_str_to_dict, ac, get_params_as_obj
from brantle.tuning.basis import Int, Real, Bool, Choice, NamedChoice, Parameter, Dict, CfgCall, CfgObj, CfgCls, \
    Categorical
