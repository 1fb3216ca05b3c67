"""quenfold: text operations (quenfold.Glyphwork) and conversions (quenfold.Transmute)."""
