"""
Encoders of cardinality and pseudo-Boolean constraints into clauses.

The encoders live in :mod:`brantle.encoders.pb`.
"""
