"""
Clausal encodings of at-most-k constraints over literals.

* :class:`Encoder` turns one constraint into clauses at once;
* :class:`IncrementalEncoder` keeps a constraint whose bound can later be
  lowered by adding clauses only.
"""

from brantle.encoders.pb.encoder import Encoder
from brantle.encoders.pb.incremental_encoder import IncrementalEncoder

__all__ = ["Encoder", "IncrementalEncoder"]
