"""Shows what the module offers so far."""
import tarvo_native

print(tarvo_native.__doc__)
