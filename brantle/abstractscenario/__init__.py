from .abstractscenario import (
    AbstractScenario,
    abstract_scenario_entrypoint,
    AbstractScenarioContext,
    SCENARIO_ENTRYPOINT_NAME,
)
